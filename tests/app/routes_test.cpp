// The program's answers as its router gives them, over a program folder.
#include "app/routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_server.h"
#include "http/replay.h"

namespace {

// A page is read by the file-sending path, never as a body held in memory.
TEST(Routes, ReadAnswersStreamThePageFile) {
    AppServer server;
    const std::string page(3 << 20, 'p');
    server.dir.write("Notebooks/Work/Ideas/big.jotwick", page);
    const auto replay = http::replayConnection(
        "GET /api/read?notebook=Work&section=Ideas&file=big.jotwick HTTP/1.1\r\nHost: "
        "127.0.0.1:" +
            std::to_string(server.port) + "\r\n\r\n",
        "127.0.0.1:5000", app::buildRouter().asHandler());
    EXPECT_EQ(statusLine(replay.answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(replay.fileBytes, page.size());
    EXPECT_TRUE(replay.answer.ends_with("\r\n\r\n" + page));
}

// A small answer leaves in one write, header and body together: one packet, not one per
// header field.
TEST(Routes, ASmallAnswerLeavesInOneWrite) {
    AppServer server;
    server.dir.write("Notebooks/Work/Ideas/small.jotwick", std::string(1024, 's'));
    for (const char* target : {"/api/read?notebook=Work&section=Ideas&file=small.jotwick", "/api/tree"}) {
        const auto replay = http::replayConnection(
            std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                "\r\n\r\n",
            "127.0.0.1:5000", app::buildRouter().asHandler());
        EXPECT_EQ(statusLine(replay.answer), "HTTP/1.1 200 OK") << target;
        EXPECT_EQ(replay.writes, 1u) << target;
    }
}

// The program's own folders may live elsewhere, reached through a link beside the program.
TEST(Routes, ProgramFoldersMayBeLinks) {
    if (!symlinksAvailable()) GTEST_SKIP() << "this system makes no symbolic links";
    AppServer server;
    TempDir elsewhere;
    elsewhere.write("Skeinfold.html", "<p>moved</p>");
    const std::filesystem::path appFiles = server.dir.path() / "App Files";
    std::filesystem::remove_all(appFiles);
    std::filesystem::create_symlink(elsewhere.path(), appFiles);
    EXPECT_EQ(server.get("/App%20Files/Skeinfold.html").body, "<p>moved</p>");
}

// The password file is never served, by any name that leads to it (a path that is not
// clean is first sent to its clean form); its neighbours are.
TEST(Routes, ThePasswordFileIsNeverServed) {
    AppServer server;
    server.dir.write("App Files/jotwick.config", "password=secret\n");
    server.dir.write("App Files/Skeinfold.html", "<p>page</p>");
    std::vector<std::string> targets = {"/App%20Files/jotwick.config", "/App%20Files/./jotwick.config",
                                        "/App%20Files/../App%20Files/jotwick.config",
                                        "//App%20Files//jotwick.config", "/App%20Files/jotwick.config/"};
    if (symlinksAvailable()) {
        std::filesystem::create_symlink(server.dir.path() / "App Files/jotwick.config",
                                        server.dir.path() / "App Files/other-name.txt");
        targets.push_back("/App%20Files/other-name.txt");
    }
#ifdef _WIN32
    targets.push_back("/App%20Files/JOTWICK.CONFIG");
#endif
    for (const std::string& target : targets) {
        const auto answer = server.get(target);
        EXPECT_TRUE(answer.status == 404 || answer.status == 301) << target << " " << answer.status;
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
    }
    EXPECT_EQ(server.get("/App%20Files/Skeinfold.html").body, "<p>page</p>");
}

}  // namespace
