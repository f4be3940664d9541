// Symbolic links inside the store are neither listed nor followed, wherever they point:
// nothing outside the store is read, written, moved or deleted through one.
#include <gtest/gtest.h>

#include "../api_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;

class LinksApi : public testing::StoreApi {
  protected:
    void SetUp() override {
        StoreApi::SetUp();
        if (!symlinksAvailable()) GTEST_SKIP() << "this system makes no symbolic links";
        outside_ = root().parent_path() / "outside";
        fs::create_directories(outside_ / "S");
        std::ofstream(outside_ / "S" / "secret.jotwick") << "secret";
        std::ofstream(outside_ / "subpages.json") << R"({"secret":["x"]})";
        put("W/S/p.jotwick", "page");
        folder("W/T");
        link(outside_, "Out");                                       // a notebook
        link(outside_ / "S", "W/Out");                               // a section
        link(outside_ / "S" / "secret.jotwick", "W/S/out.jotwick");  // a page
        link(outside_ / "subpages.json", "W/S/.subpages");
        link(root() / "W/S/p.jotwick", "W/S/in.jotwick");  // inside the store: refused too
    }
    void link(const fs::path& to, const fs::path& at) const { fs::create_symlink(to, root() / at); }
    std::string outsideText(const fs::path& relative) const {
        std::ifstream in(outside_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path outside_;
};

TEST_F(LinksApi, TreeListsNoLinks) {
    EXPECT_EQ(get("/api/tree").body,
              R"({"notebooks":[{"name":"W","sections":[{"name":"S","files":[{"name":"p.jotwick"}]},)"
              R"({"name":"T","files":[]}]}]})"
              "\n");
}

TEST_F(LinksApi, NoRequestReachesThroughALink) {
    const struct {
        const char* method;
        std::string target;
        std::string body;
    } cases[] = {
        {"GET", "/api/read?notebook=W&section=S&file=out.jotwick", ""},
        {"GET", "/api/read?notebook=W&section=Out&file=secret.jotwick", ""},
        {"GET", "/api/read?notebook=Out&section=S&file=secret.jotwick", ""},
        {"GET", "/api/read?notebook=W&section=S&file=in.jotwick", ""},
        {"POST", "/api/save?notebook=W&section=S&file=out.jotwick", "x"},
        {"POST", "/api/save?notebook=W&section=Out&file=secret.jotwick", "x"},
        {"POST", "/api/save?notebook=Out&section=S&file=new.jotwick", "x"},
        {"DELETE", "/api/delete?notebook=W&section=Out&file=secret.jotwick", ""},
        {"DELETE", "/api/delete?notebook=W&section=S&file=out.jotwick", ""},
        {"DELETE", "/api/delete?notebook=W&section=Out&what=section", ""},
        {"DELETE", "/api/delete?notebook=Out&what=notebook", ""},
        {"POST", "/api/move",
         R"({"type":"file","notebook":"W","section":"Out","file":"secret.jotwick",)"
         R"("toNotebook":"W","toSection":"T"})"},
        {"POST", "/api/move",
         R"({"type":"file","notebook":"W","section":"S","file":"p.jotwick",)"
         R"("toNotebook":"W","toSection":"Out"})"},
        {"POST", "/api/move", R"({"type":"section","notebook":"Out","section":"S","toNotebook":"W"})"},
        {"POST", "/api/rename",
         R"({"type":"file","notebook":"W","section":"Out","file":"secret.jotwick",)"
         R"("newName":"mine.jotwick"})"},
        {"POST", "/api/mkdir", R"({"notebook":"Out","section":"New"})"},
        {"POST", "/api/subpage", R"({"notebook":"W","section":"Out","child":"a.jotwick","parent":""})"},
        {"POST", "/api/reorder", R"({"type":"file","notebook":"W","section":"Out","order":["x"]})"},
        {"POST", "/api/archive", R"({"notebook":"Out"})"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, 400) << c.method << " " << c.target << " " << c.body << " " << answer.body;
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.target;
    }
    EXPECT_EQ(outsideText("S/secret.jotwick"), "secret");
    EXPECT_EQ(fs::directory_iterator(outside_ / "S")->path().filename(), "secret.jotwick");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 2);
    EXPECT_EQ(fileText("W/S/p.jotwick"), "page");
    EXPECT_TRUE(fs::is_symlink(root() / "W/Out"));
    EXPECT_TRUE(fs::is_symlink(root() / "W/S/out.jotwick"));
    EXPECT_EQ(entries("W/T"), std::vector<std::string>{});
}

// The store itself may lie below a link (a home folder kept elsewhere): only links inside
// the store are refused.
TEST_F(LinksApi, AStoreBelowALinkIsReadAsUsual) {
    const fs::path program = root().parent_path();
    fs::create_directory_symlink(program, program / "via");
    core::setExeDir(program / "via");
    const auto read = get("/api/read?notebook=W&section=S&file=p.jotwick");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "page");
    EXPECT_EQ(get("/api/read?notebook=W&section=S&file=in.jotwick").status, 400);
    EXPECT_EQ(get("/api/read?notebook=W&section=S&file=gone.jotwick").status, 404);
}

TEST_F(LinksApi, LinkedStoreFilesAreNotRead) {
    EXPECT_EQ(get("/api/subpages?notebook=W&section=S").body, "{}");
    // The page's own file is written in the link's place, never through it.
    EXPECT_EQ(
        post("/api/subpage", R"({"notebook":"W","section":"S","child":"a.jotwick","parent":"p.jotwick"})")
            .body,
        kOk);
    EXPECT_EQ(fileText("W/S/.subpages"), R"({"p.jotwick":["a.jotwick"]})");
    EXPECT_EQ(outsideText("subpages.json"), R"({"secret":["x"]})");
}

TEST_F(LinksApi, LinkedTrashAndArchiveFoldersAreNotUsed) {
    link(outside_, ".deleted");
    link(outside_, ".archive");
    EXPECT_EQ(call("DELETE", "/api/delete?notebook=W&section=T&what=section").status, 500);
    EXPECT_EQ(post("/api/archive", R"({"notebook":"W"})").status, 500);
    EXPECT_EQ(get("/api/archive").body, R"({"notebooks":[]})");
    EXPECT_EQ(post("/api/archive", R"({"notebook":"S","restore":true})").status, 404);
    EXPECT_TRUE(has("W/T"));
    EXPECT_FALSE(has("S"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace store
