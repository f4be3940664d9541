#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "../api_fixture.h"
#include "store/trash.h"

namespace store {
namespace {

class TrashApi : public testing::StoreApi {
  protected:
    http::ClientResponse remove(const std::string& query) { return call("DELETE", "/api/delete?" + query); }
};

std::tm moment() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 15;
    t.tm_min = 4;
    t.tm_sec = 5;
    return t;
}

TEST_F(TrashApi, TrashNamesRecordLabelAndTime) {
    EXPECT_EQ(trashName("Work - Ideas", moment()), "Work - Ideas (2026-01-31 15.04.05)");
    EXPECT_EQ(trashName("a/b: ..", moment()), "a-b- (2026-01-31 15.04.05)");
    EXPECT_EQ(trashName("...", moment()), "deleted (2026-01-31 15.04.05)");
}

TEST_F(TrashApi, SameNameInOneSecondIsNumbered) {
    for (int i = 0; i < 3; ++i) {
        folder("Work/Ideas/inner");
        ASSERT_TRUE(moveToTrash(root() / "Work/Ideas", "Work - Ideas", moment()).has_value());
    }
    EXPECT_EQ(entries(".deleted"), (std::vector<std::string>{"Work - Ideas (2026-01-31 15.04.05)",
                                                             "Work - Ideas (2026-01-31 15.04.05) 2",
                                                             "Work - Ideas (2026-01-31 15.04.05) 3"}));
    EXPECT_TRUE(has(".deleted/Work - Ideas (2026-01-31 15.04.05) 2/inner"));
}

TEST_F(TrashApi, DeletingANotebookMovesItToTheTrash) {
    put("Work/Ideas/a.jotwick", "kept");
    folder("Home");
    put(".order", R"(["Work","Home"])");
    EXPECT_EQ(remove("notebook=Work&what=notebook").status, 200);
    EXPECT_EQ(entries(""), (std::vector<std::string>{".deleted", ".order", "Home"}));
    std::vector<std::string> trashed = entries(".deleted");
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_TRUE(std::regex_match(trashed[0], std::regex(R"(Work \(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\))")))
        << trashed[0];
    EXPECT_EQ(fileText(".deleted/" + trashed[0] + "/Ideas/a.jotwick"), "kept");
    EXPECT_EQ(fileText(".order"), R"(["Home"])");
}

TEST_F(TrashApi, DeletingASectionMovesItToTheTrash) {
    put("Work/Ideas/a.jotwick");
    put("Work/.order", R"(["Ideas","Other"])");
    auto res = remove("notebook=Work&section=Ideas&what=section");
    EXPECT_FALSE(has("Work/Ideas"));
    ASSERT_EQ(entries(".deleted").size(), 1u);
    EXPECT_EQ(res.body, R"({"id":")" + entries(".deleted")[0] + R"(","ok":true})");
    EXPECT_TRUE(entries(".deleted")[0].starts_with("Work - Ideas ("));
    EXPECT_EQ(fileText("Work/.order"), R"(["Other"])");
}

TEST_F(TrashApi, Refusals) {
    folder(".archive/Old");
    folder("Work/Ideas");
    put("Work/Ideas/a.txt");
    const struct {
        std::string query;
        int status;
        std::string message;
    } cases[] = {
        {"notebook=Work", 400, "missing parameters"},
        {"notebook=Work&section=Ideas", 400, "missing parameters"},
        {"notebook=.archive&what=notebook", 400, "invalid path"},
        {"notebook=..&what=notebook", 400, "invalid path"},
        {"notebook=Missing&what=notebook", 404, "notebook not found"},
        {"notebook=Work&section=Missing&what=section", 404, "section not found"},
        {"notebook=Work&section=..&what=section", 400, "invalid path"},
        {"notebook=Work&section=Ideas&file=a.txt", 403, "unsupported file type"},
        {"notebook=Work&section=Ideas&file=gone.jotwick", 404, "file not found"},
        {"notebook=Work&section=Ideas&file=gone.pdf", 404, "file not found"},
        {"notebook=Work&section=Ideas&file=..%2F..%2Fx.pdf", 400, "invalid path"},
        {"notebook=Work&section=Ideas&file=a.jotwick&what=notebook", 404, "file not found"},
    };
    for (const auto& c : cases) {
        auto res = remove(c.query);
        EXPECT_EQ(res.status, c.status) << c.query;
        EXPECT_EQ(res.body, error(c.message)) << c.query;
    }
    EXPECT_TRUE(has(".archive/Old"));
    EXPECT_TRUE(has("Work/Ideas/a.txt"));
    EXPECT_FALSE(has(".deleted"));
}

TEST_F(TrashApi, DeletingAPageLiftsItsSubpages) {
    for (const char* page : {"P.jotwick", "Q.jotwick", "C.jotwick", "D.jotwick"})
        put(std::string("W/S/") + page);
    put("W/S/.subpages", R"({"P.jotwick":["C.jotwick","D.jotwick"],"Q.jotwick":["P.jotwick"]})");
    put("W/S/.order", R"(["Q.jotwick","P.jotwick","C.jotwick"])");
    EXPECT_EQ(remove("notebook=W&section=S&file=P.jotwick").status, 200);
    EXPECT_FALSE(has("W/S/P.jotwick"));
    EXPECT_EQ(fileText("W/S/.subpages"), "{}");
    EXPECT_EQ(fileText("W/S/.order"), R"(["Q.jotwick","C.jotwick"])");
    EXPECT_TRUE(has("W/S/C.jotwick"));
}

TEST_F(TrashApi, DeletingAFolderNamedLikeAPageIsRefused) {
    folder("W/S/dir.jotwick");
    EXPECT_EQ(remove("notebook=W&section=S&file=dir.jotwick").status, 500);
    EXPECT_TRUE(has("W/S/dir.jotwick"));
}

// Every byte percent-encoded, for names in any script.
std::string percent(std::string_view text) {
    std::string out;
    for (unsigned char c : text) out += fmt::format("%{:02X}", c);
    return out;
}

// Names of 200 bytes in a script of three- and four-byte characters: the label of a
// section is twice that, yet its trash names stay within the file system's 255 bytes,
// numbered ones too.
TEST_F(TrashApi, LongLabelsGiveTrashNamesWithinTheNameLimit) {
    std::string notebook, section = "ab";
    for (int i = 0; i < 50; ++i) notebook += "\xF0\x9F\x93\x93";  // U+1F4D3
    for (int i = 0; i < 66; ++i) section += "\xE6\x96\x87";       // U+6587
    const std::string mkdir = R"({"notebook":")" + notebook + R"(","section":")" + section + R"("})";
    for (int round = 0; round < 12; ++round) {
        ASSERT_EQ(post("/api/mkdir", mkdir).body, kOk);
        ASSERT_EQ(
            remove("notebook=" + percent(notebook) + "&section=" + percent(section) + "&what=section").status,
            200);
    }
    ASSERT_EQ(remove("notebook=" + percent(notebook) + "&what=notebook").status, 200);
    std::vector<std::string> trashed = entries(".deleted");
    EXPECT_EQ(trashed.size(), 13u);
    for (const std::string& name : trashed) EXPECT_LE(name.size(), 255u) << name;
}

class ArchiveApi : public testing::StoreApi {};

TEST_F(ArchiveApi, ArchivesAndRestoresUnderFreeNames) {
    EXPECT_EQ(get("/api/archive").body, R"({"notebooks":[]})");
    put("Work/S/a.jotwick", "page");
    folder(".archive/work");
    put(".order", R"(["Home","Work"])");
    EXPECT_EQ(post("/api/archive", R"({"notebook":"Work"})").body, R"j({"archived":"Work (2)","ok":true})j");
    EXPECT_FALSE(has("Work"));
    EXPECT_EQ(fileText(".order"), R"(["Home"])");
    put(".archive/notes.txt");
    folder(".archive/.hidden");
    EXPECT_EQ(get("/api/archive").body, R"j({"notebooks":["Work (2)","work"]})j");

    folder("Work (2)");
    EXPECT_EQ(post("/api/archive", R"j({"notebook":"Work (2)","restore":true} trailing text)j").body,
              R"j({"notebook":"Work (2) (2)","ok":true})j");
    EXPECT_EQ(fileText("Work (2) (2)/S/a.jotwick"), "page");
    EXPECT_EQ(fileText(".order"), R"j(["Home","Work (2) (2)"])j");
}

TEST_F(ArchiveApi, Refusals) {
    folder("Work");
    const struct {
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {R"({"notebook":"a/b"})", 400, "invalid notebook"},
        {R"({"notebook":"a\\b"})", 400, "invalid notebook"},
        {R"({"notebook":".archive"})", 400, "invalid notebook"},
        {R"({"notebook":".."})", 400, "invalid notebook"},
        {R"({"notebook":"C:Work"})", 400, "invalid notebook"},
        {R"({"notebook":"Work\u0000x"})", 400, "invalid notebook"},
        {R"({"notebook":""})", 400, "invalid notebook"},
        {R"({"notebook":"Work","restore":"yes"})", 400, "invalid notebook"},
        {"not json", 400, "invalid notebook"},
        {R"({"notebook":"Missing"})", 404, "notebook not found"},
        {R"({"notebook":"Work","restore":true})", 404, "archived notebook not found"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/archive", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    auto put = call("PUT", "/api/archive", R"({"notebook":"Work"})");
    EXPECT_EQ(put.status, 405);
    EXPECT_EQ(put.body, error("GET or POST"));
    EXPECT_EQ(entries(""), std::vector<std::string>{"Work"});
}

}  // namespace
}  // namespace store
