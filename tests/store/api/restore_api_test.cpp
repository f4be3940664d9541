#include <gtest/gtest.h>

#include "../api_fixture.h"

namespace store {
namespace {

class RestoreApi : public testing::StoreApi {
  protected:
    http::ClientResponse restore(const std::string& id) {
        return post("/api/restore", json::Writer().beginObject().field("id", id).endObject().str());
    }
    http::ClientResponse remove(const std::string& query) { return call("DELETE", "/api/delete?" + query); }
    // The trash folder name of the only entry deleted so far.
    std::string onlyTrashEntry() {
        std::vector<std::string> names = entries(".deleted");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : names[0];
    }
};

TEST_F(RestoreApi, ListsWhatTheTrashHoldsLatestFirst) {
    EXPECT_EQ(get("/api/trash").body, R"({"entries":[]})");
    put(".deleted/Work - Ideas (2026-01-31 15.04.05)/a.jotwick");
    put(".deleted/Work - Ideas (2026-01-31 15.04.05) 2/.order", "null");  // empty section: told by its label
    put(".deleted/A - B (2026-02-01 09.00.00)/Pages/b.jotwick");          // holds sections: a notebook
    folder(".deleted/Home (2025-12-24 18.30.00)");
    folder(".deleted/not from the trash");
    put(".deleted/stray.txt");
    EXPECT_EQ(
        get("/api/trash").body,
        R"j({"entries":[)j"
        R"j({"deleted":"2026-02-01T09:00:00","id":"A - B (2026-02-01 09.00.00)","kind":"notebook","name":"A - B","notebook":"A - B","section":""},)j"
        R"j({"deleted":"2026-01-31T15:04:05","id":"Work - Ideas (2026-01-31 15.04.05)","kind":"section","name":"Ideas","notebook":"Work","section":"Ideas"},)j"
        R"j({"deleted":"2026-01-31T15:04:05","id":"Work - Ideas (2026-01-31 15.04.05) 2","kind":"section","name":"Ideas","notebook":"Work","section":"Ideas"},)j"
        R"j({"deleted":"2025-12-24T18:30:00","id":"Home (2025-12-24 18.30.00)","kind":"notebook","name":"Home","notebook":"Home","section":""}]})j");
}

TEST_F(RestoreApi, ASectionGoesBackToItsNotebookAndOrder) {
    put("Work/Ideas/a.jotwick", "page");
    put("Work/.order", R"(["Ideas","Other"])");
    ASSERT_EQ(remove("notebook=Work&section=Ideas&what=section").status, 200);
    EXPECT_EQ(restore(onlyTrashEntry()).body, R"({"notebook":"Work","ok":true,"section":"Ideas"})");
    EXPECT_EQ(fileText("Work/Ideas/a.jotwick"), "page");
    EXPECT_EQ(fileText("Work/.order"), R"(["Other","Ideas"])");
    EXPECT_EQ(entries(".deleted"), std::vector<std::string>{});
}

TEST_F(RestoreApi, TakenNamesGiveFreeVariants) {
    put("Work/Ideas/a.jotwick", "old");
    ASSERT_EQ(remove("notebook=Work&section=Ideas&what=section").status, 200);
    std::string section = onlyTrashEntry();
    put("Work/Ideas/b.jotwick", "new");
    EXPECT_EQ(restore(section).body, R"j({"notebook":"Work","ok":true,"section":"Ideas (2)"})j");
    EXPECT_EQ(fileText("Work/Ideas (2)/a.jotwick"), "old");
    EXPECT_EQ(fileText("Work/Ideas/b.jotwick"), "new");

    put(".order", R"(["Home"])");
    folder("Home/S");
    ASSERT_EQ(remove("notebook=Home&what=notebook").status, 200);
    std::string notebook = onlyTrashEntry();
    folder("home");
    EXPECT_EQ(restore(notebook).body, R"j({"notebook":"Home (2)","ok":true})j");
    EXPECT_TRUE(has("Home (2)/S"));
    EXPECT_EQ(fileText(".order"), R"j(["Home (2)"])j");
}

TEST_F(RestoreApi, ASectionWhoseNotebookIsGoneGetsItBack) {
    put(".order", R"(["Other"])");
    put(".deleted/Gone - Notes (2026-01-31 15.04.05)/p.jotwick", "page");
    EXPECT_EQ(restore("Gone - Notes (2026-01-31 15.04.05)").body,
              R"({"notebook":"Gone","ok":true,"section":"Notes"})");
    EXPECT_EQ(fileText("Gone/Notes/p.jotwick"), "page");
    EXPECT_EQ(fileText(".order"), R"(["Other","Gone"])");
}

TEST_F(RestoreApi, Refusals) {
    put(".deleted/W - S (2026-01-31 15.04.05)/p.jotwick");
    put("secret/x.jotwick");
    const struct {
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {R"({"id":"../secret"})", 400, "invalid entry"},
        {R"({"id":"a/b"})", 400, "invalid entry"},
        {R"({"id":".."})", 400, "invalid entry"},
        {R"({"id":""})", 400, "invalid entry"},
        {R"({"id":7})", 400, "invalid entry"},
        {"not json", 400, "invalid entry"},
        {R"j({"id":"W - S (2026-01-31 15.04.06)"})j", 404, "deleted entry not found"},
        {R"({"id":"secret"})", 404, "deleted entry not found"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/restore", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    EXPECT_EQ(call("GET", "/api/restore").status, 405);
    EXPECT_EQ(call("POST", "/api/trash").status, 405);
    const std::vector<std::pair<std::string, std::string>> foreign = {{"Origin", "http://example.com"}};
    EXPECT_EQ(call("POST", "/api/restore", R"j({"id":"W - S (2026-01-31 15.04.05)"})j", foreign).status, 401);
    EXPECT_EQ(call("GET", "/api/trash", "", foreign).status, 401);
    EXPECT_EQ(entries(""), (std::vector<std::string>{".deleted", "secret"}));
    EXPECT_TRUE(has(".deleted/W - S (2026-01-31 15.04.05)/p.jotwick"));
}

}  // namespace
}  // namespace store
