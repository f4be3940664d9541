// The heartbeat, goodbye and new-window endpoints.
#include <gtest/gtest.h>

#include "../http/fake_http.h"
#include "core/access.h"
#include "window/presence.h"

namespace {

using namespace std::chrono_literals;

using http::testing::FakeRequest;
using http::testing::FakeResponse;

constexpr const char* kLocal = "127.0.0.1:50000";
constexpr const char* kLan = "192.168.1.20:50000";

struct Server {
    window::TimePoint now = window::TimePoint{} + 1000h;
    window::WindowState state{[this] { return now; }};

    FakeResponse call(void (*handler)(window::WindowState&, http::Request&, http::Response&),
                      const char* peer, const std::string& query) {
        FakeRequest req("GET", query);
        req.setPeer(peer);
        req.setPath("/api/alive");
        req.setHeader("Host", "localhost:8417");
        FakeResponse res;
        handler(state, req, res);
        return res;
    }
};

TEST(PageAlive, AnswersEveryRequestWith204AndNoStore) {
    core::setServedPort(8417);
    const std::string id64(64, 'a'), id65(65, 'a');
    const struct {
        const char* peer;
        std::string query;
        bool checksIn;
    } cases[] = {
        {kLocal, "id=" + id64, true}, {kLocal, "id=p1", true}, {kLocal, "id=" + id65, false},
        {kLocal, "id=", false},       {kLocal, "", false},     {kLan, "id=p1", false},
    };
    for (const auto& c : cases) {
        Server server;
        auto res = server.call(window::handlePageAliveIn, c.peer, c.query);
        EXPECT_EQ(res.status(), 204) << c.query;
        EXPECT_EQ(res.body(), "");
        EXPECT_EQ(res.header("Cache-Control"), "no-store") << c.query;
        EXPECT_EQ(server.state.pageCheckedIn(), c.checksIn) << c.peer << " " << c.query;
    }
}

TEST(PageClosed, OnlyALocalGoodbyeKeepsTheIdOut) {
    core::setServedPort(8417);
    for (const char* peer : {kLocal, kLan}) {
        Server server;
        EXPECT_EQ(server.call(window::handlePageClosedIn, peer, "id=p1").status(), 204);
        (void)server.call(window::handlePageAliveIn, kLocal, "id=p1");
        EXPECT_EQ(server.state.pageCheckedIn(), peer == kLan) << peer;
    }
}

TEST(PageClosed, EndsThePagesHold) {
    Server server;
    (void)server.call(window::handlePageAliveIn, kLocal, "id=p1");
    EXPECT_TRUE(server.state.busy());
    EXPECT_EQ(server.call(window::handlePageClosedIn, kLocal, "id=p1").status(), 204);
    EXPECT_FALSE(server.state.busy());
}

TEST(Opening, ALocalRequestStartsTheGrace) {
    core::setServedPort(8417);
    for (const char* peer : {kLocal, kLan}) {
        Server server;
        EXPECT_EQ(server.call(window::handleOpeningIn, peer, "").status(), 204);
        EXPECT_EQ(server.state.busy(), peer == kLocal) << peer;
        server.now += 89s;
        EXPECT_EQ(server.state.busy(), peer == kLocal) << peer;
        server.now += 1s;
        EXPECT_FALSE(server.state.busy()) << peer;
    }
}

}  // namespace
