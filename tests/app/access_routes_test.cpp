#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/routes.h"
#include "app_server.h"
#include "http/replay.h"

namespace {

// The program's routes: a link to a changing endpoint, opened from another program, changes
// nothing, while reading endpoints and the page itself still open that way.
TEST(AccessRoutes, NavigationsReadButDoNotChange) {
    AppServer server;
    const auto page = server.dir.write("Notebooks/W/S/p.jotwick", "page");
    const std::vector<std::pair<std::string, std::string>> typed{{"Sec-Fetch-Site", "none"},
                                                                 {"Sec-Fetch-Mode", "navigate"}};
    const std::string query = "?notebook=W&section=S&file=p.jotwick";

    for (const char* path : {"/api/save", "/api/delete", "/api/mkdir", "/api/import-onenote"}) {
        auto refused = server.get(path + query, typed);
        EXPECT_EQ(refused.status, 401) << path;
        EXPECT_EQ(refused.header("X-Jotwick-Auth"), "required") << path;
    }
    auto post = server.fetch("POST", "/api/config", {{"Referer", "https://example.com/"}}, "[1]");
    EXPECT_EQ(post.status, 401);
    EXPECT_EQ(readFile(page), "page");
    EXPECT_FALSE(std::filesystem::exists(server.dir.path() / "App Files/app.config"));

    EXPECT_EQ(server.get("/api/read" + query, typed).body, "page");
    EXPECT_EQ(server.get("/api/tree", typed).status, 200);
    EXPECT_EQ(server.get("/App%20Files/Skeinfold.html", typed).status, 200);

    // The page's own requests keep working.
    const std::vector<std::pair<std::string, std::string>> fromPage{
        {"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}, {"Origin", "http://localhost:8417"}};
    EXPECT_EQ(server.fetch("POST", "/api/save" + query, fromPage, "new").status, 200);
    EXPECT_EQ(readFile(page), "new");
    EXPECT_EQ(server.fetch("DELETE", "/api/delete" + query, fromPage).status, 200);
    EXPECT_FALSE(std::filesystem::exists(page));
}

// A password-less request from another computer with a big cookie is refused as usual.
TEST(AccessRoutes, ABigCookieFromAnotherComputerIsRefused) {
    const ProgramFolder program;
    const std::string big(80'000, 'c');
    auto foreign = http::replayConnection("GET /api/tree HTTP/1.1\r\nCookie: a=" + big + "\r\n\r\n",
                                          "192.168.1.20:5000", app::buildRouter().asHandler());
    EXPECT_EQ(statusLine(foreign.answer), "HTTP/1.1 401 Unauthorized");
}

}  // namespace
