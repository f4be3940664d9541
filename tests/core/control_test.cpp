#include "core/control.h"

#include <gtest/gtest.h>

#include <future>

#include "core/shutdown.h"
#include "core_server.h"
#include "http/router.h"

namespace {

using namespace std::chrono_literals;

// The self-description and the stop request at the paths the program's router gives them.
class ControlServer : public CoreServer {
  public:
    ControlServer()
        : CoreServer([] {
              http::Router router;
              router.handle("/api/token", core::handleToken);
              router.handle("/api/shutdown", core::handleShutdown);
              return std::move(router).asHandler();
          }) {}
};

TEST(Token, DescribesTheServer) {
    ControlServer server;
    auto token = server.get("/api/token");
    EXPECT_EQ(token.status, 200);
    EXPECT_EQ(
        token.body,
        R"({"serverMode":true,"app":"Skeinfold","local":true,"serverVersion":"1.79","page":"App Files/Skeinfold.html"})");
    EXPECT_EQ(token.header("Cache-Control"), "no-store");
    EXPECT_EQ(token.header("Content-Type"), "application/json");

    // The old port's pages may read the token only while our migration server holds it.
    const struct {
        const char* origin;
        bool held;
        const char* allowed;
    } origins[] = {{"http://127.0.0.1:8001", true, "http://127.0.0.1:8001"},
                   {"http://localhost:8001", true, "http://localhost:8001"},
                   {"http://localhost:8001", false, ""},
                   {"http://127.0.0.1:8001", false, ""},
                   {"http://localhost:8417", true, ""},
                   {"http://127.0.0.1:8001/", true, ""}};
    for (const auto& o : origins) {
        core::setHeldOldPort(o.held ? 8001 : 0);
        auto answer = server.get("/api/token", {{"Origin", o.origin}});
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), o.allowed) << o.origin << " " << o.held;
    }
    core::setHeldOldPort(0);
    auto foreign = server.fetch("DELETE", "/api/token", {{"Host", "elsewhere:1"}});
    EXPECT_NE(foreign.body.find("\"local\":false"), std::string::npos);
}

TEST(Shutdown, OnlyPostFromThisComputerStopsTheServer) {
    ControlServer server;
    auto get = server.get("/api/shutdown");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, R"({"error":"use POST"})");
    auto options = server.fetch("OPTIONS", "/api/shutdown");
    EXPECT_EQ(options.status, 405);
    EXPECT_EQ(options.header("Access-Control-Allow-Origin"), "");
    auto foreign = server.fetch("POST", "/api/shutdown", {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, R"({"error":"the server can only be stopped from the computer it runs on"})");

    auto waiting = std::async(std::launch::async, [] { core::waitForShutdown(); });
    auto first = server.fetch("POST", "/api/shutdown");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"ok":true})");
    EXPECT_EQ(waiting.wait_for(5s), std::future_status::ready);
    // Two more requests: one is queued, the next is dropped without blocking anyone.
    EXPECT_EQ(server.fetch("POST", "/api/shutdown").body, R"({"ok":true})");
    EXPECT_EQ(server.fetch("POST", "/api/shutdown").body, R"({"ok":true})");
    core::waitForShutdown();
}

}  // namespace
