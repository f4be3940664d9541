#include <gtest/gtest.h>

#include <algorithm>

#include "../api_fixture.h"
#include "json/reader.h"
#include "store/trash.h"

namespace store {
namespace {

class PageTrashApi : public testing::StoreApi {
  protected:
    // Deletes a file of W/S and gives back the id its answer names.
    std::string removeFile(const std::string& file) {
        auto res = call("DELETE", "/api/delete?notebook=W&section=S&file=" + file);
        EXPECT_EQ(res.status, 200) << res.body;
        std::string id;
        Result<json::ObjectReader> answer = json::ObjectReader::parse(res.body);
        EXPECT_TRUE(answer && answer->get("id", id)) << res.body;
        return id;
    }
    http::ClientResponse restore(const std::string& id) {
        return post("/api/restore", json::Writer().beginObject().field("id", id).endObject().str());
    }
};

// P is Q's second subpage and has subpages C and D. Deleted, it leaves the order and the
// hierarchy (C and D move to the top); restored, it stands where it stood again, with C
// below it. D was put below Q meanwhile and stays there.
TEST_F(PageTrashApi, ARestoredPageTakesBackItsPlaceAndSubpages) {
    for (const char* page : {"Q.jotwick", "X.jotwick", "P.jotwick", "C.jotwick", "D.jotwick"})
        put(std::string("W/S/") + page, page);
    put("W/S/.order", R"(["Q.jotwick","X.jotwick","P.jotwick","C.jotwick","D.jotwick"])");
    put("W/S/.subpages", R"({"P.jotwick":["C.jotwick","D.jotwick"],"Q.jotwick":["X.jotwick","P.jotwick"]})");

    std::string id = removeFile("P.jotwick");
    EXPECT_FALSE(has("W/S/P.jotwick"));
    EXPECT_EQ(entries(".deleted"), std::vector<std::string>{id});
    EXPECT_EQ(entries(".deleted/" + id), (std::vector<std::string>{".entry", "P.jotwick"}));
    EXPECT_EQ(fileText("W/S/.order"), R"(["Q.jotwick","X.jotwick","C.jotwick","D.jotwick"])");
    EXPECT_EQ(fileText("W/S/.subpages"), R"({"Q.jotwick":["X.jotwick"]})");
    std::string time = id.substr(id.size() - 9, 8);  // "P (2026-01-31 15.04.05)": the time as the id says
    std::replace(time.begin(), time.end(), '.', ':');
    EXPECT_EQ(get("/api/trash").body,
              R"({"entries":[{"deleted":")" + id.substr(id.size() - 20, 10) + "T" + time + R"(","id":")" +
                  id + R"(","kind":"page","name":"P.jotwick","notebook":"W","section":"S"}]})");

    ASSERT_EQ(
        post("/api/subpage", R"({"notebook":"W","section":"S","child":"D.jotwick","parent":"Q.jotwick"})")
            .status,
        200);
    EXPECT_EQ(restore(id).body, R"({"file":"P.jotwick","notebook":"W","ok":true,"section":"S"})");
    EXPECT_EQ(fileText("W/S/P.jotwick"), "P.jotwick");
    EXPECT_EQ(fileText("W/S/.order"), R"(["Q.jotwick","X.jotwick","P.jotwick","C.jotwick","D.jotwick"])");
    EXPECT_EQ(fileText("W/S/.subpages"),
              R"({"P.jotwick":["C.jotwick"],"Q.jotwick":["X.jotwick","P.jotwick","D.jotwick"]})");
    EXPECT_EQ(entries(".deleted"), std::vector<std::string>{});
}

// A page's or PDF's name that was taken meanwhile gives the restored one "Name (2)", then
// "Name (3)", with the extension kept as it was.
TEST_F(PageTrashApi, TakenNamesGiveNumberedNames) {
    const struct {
        std::string file, kind, second, third;
    } cases[] = {
        {"P.jotwick", "page", "P (2).jotwick", "P (3).jotwick"},
        {"Scan.PDF", "pdf", "Scan (2).PDF", "Scan (3).PDF"},
    };
    for (const auto& c : cases) {
        put("W/S/" + c.file, "first");
        std::string first = removeFile(c.file);
        EXPECT_NE(get("/api/trash").body.find(R"("kind":")" + c.kind + R"(","name":")" + c.file + '"'),
                  std::string::npos);
        put("W/S/" + c.file, "second");
        std::string second = removeFile(c.file);
        put("W/S/" + c.file, "now");
        EXPECT_EQ(restore(first).body,
                  R"({"file":")" + c.second + R"(","notebook":"W","ok":true,"section":"S"})");
        EXPECT_EQ(restore(second).body,
                  R"({"file":")" + c.third + R"(","notebook":"W","ok":true,"section":"S"})");
        EXPECT_EQ(fileText("W/S/" + c.file), "now");
        EXPECT_EQ(fileText("W/S/" + c.second), "first");
        EXPECT_EQ(fileText("W/S/" + c.third), "second");
    }
}

TEST_F(PageTrashApi, RestoreRefusals) {
    folder("W/S");
    const std::string stamp = " (2026-01-31 15.04.05)";
    const std::string place = R"({"notebook":"W","section":"S","file":"p.jotwick","position":0,)"
                              R"("parent":"","parentPosition":-1,"subpages":[]})";
    put(".deleted/damaged" + stamp + "/.entry", "{not json");
    put(".deleted/damaged" + stamp + "/p.jotwick");
    put(".deleted/emptied" + stamp + "/.entry", place);
    put(".deleted/outside" + stamp + "/.entry",
        R"({"notebook":"..","section":"S","file":"p.jotwick","position":0,"parent":"","parentPosition":-1,"subpages":[]})");
    put(".deleted/outside" + stamp + "/p.jotwick");
    put(".deleted/orphan" + stamp + "/.entry",
        R"({"notebook":"W","section":"Gone","file":"p.jotwick","position":0,"parent":"","parentPosition":-1,"subpages":[]})");
    put(".deleted/orphan" + stamp + "/p.jotwick");
    const struct {
        std::string id;
        int status;
        std::string message;
    } cases[] = {
        {"unknown" + stamp, 404, "deleted entry not found"},
        {"damaged" + stamp, 500, "deleted entry is damaged"},
        {"emptied" + stamp, 500, "deleted entry is damaged"},
        {"outside" + stamp, 500, "deleted entry is damaged"},
        {"orphan" + stamp, 409, "its section is gone; restore the section first"},
    };
    for (const auto& c : cases) {
        auto res = restore(c.id);
        EXPECT_EQ(res.status, c.status) << c.id;
        EXPECT_EQ(res.body, error(c.message)) << c.id;
    }
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{});
    EXPECT_TRUE(has(".deleted/orphan" + stamp + "/p.jotwick"));
    // A damaged entry cannot be restored, so the list leaves it out.
    std::string listed = get("/api/trash").body;
    EXPECT_EQ(listed.find("damaged"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("id":"orphan)"), std::string::npos) << listed;
}

std::tm lateJanuary() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mday = 31;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return t;
}

// Entries deleted more than thirty days ago go, and the oldest beyond the newest `keep`;
// so does an entry left half made that long ago. Folders the trash did not name stay.
TEST_F(PageTrashApi, TheTrashKeepsEntriesForAWhile) {
    for (const char* name : {"a (2025-12-31 11.00.00)", "b (2026-01-01 13.00.00)", "c (2026-01-20 08.00.00)",
                             "d (2026-01-31 11.00.00)", "not the trash's", ".adding (2025-12-02 10.00.00) 0"})
        folder(std::string(".deleted/") + name);
    purgeTrash(lateJanuary());
    EXPECT_EQ(entries(".deleted"),
              (std::vector<std::string>{"b (2026-01-01 13.00.00)", "c (2026-01-20 08.00.00)",
                                        "d (2026-01-31 11.00.00)", "not the trash's"}));
    purgeTrash(lateJanuary(), 2);
    EXPECT_EQ(entries(".deleted"), (std::vector<std::string>{"c (2026-01-20 08.00.00)",
                                                             "d (2026-01-31 11.00.00)", "not the trash's"}));

    // Deleting a page makes room too.
    folder(".deleted/old (2020-05-01 10.00.00)");
    put("W/S/p.jotwick");
    removeFile("p.jotwick");
    EXPECT_FALSE(has(".deleted/old (2020-05-01 10.00.00)"));
}

}  // namespace
}  // namespace store
