// "/api/events": a stream of events kept open after its handler, holding no worker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../http/test_server.h"
#include "events/hub.h"
#include "http/router.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAsk = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";

// A server with the hub's route and a plain one, whose workers are counted as they start.
struct EventsServer {
    explicit EventsServer(events::HubOptions options = {}) : hub(options), server(routes(), counted()) {}
    http::Handler routes() {
        http::Router router;
        router.handle("/api/events",
                      [this](http::Request& req, http::Response& res) { hub.handle(req, res); });
        router.handle("/plain", [](http::Request&, http::Response& res) { res.write("plain"); });
        return std::move(router).asHandler();
    }
    http::ServerOptions counted() {
        http::ServerOptions options;
        options.startTask = [this](std::function<void()> task) {
            ++started;
            return std::thread(std::move(task));
        };
        return options;
    }
    RawConnection listen() {
        auto connection = server.connectRaw();
        connection.send(kAsk);
        const std::string opened = connection.receive(": open\n\n");
        EXPECT_EQ(statusLine(opened), "HTTP/1.1 200 OK") << opened;
        EXPECT_NE(opened.find("Content-Type: text/event-stream"), std::string::npos) << opened;
        return connection;
    }
    // Waits until the hub holds `count` streams.
    bool streamsReach(std::size_t count) {
        for (int i = 0; i < 200 && hub.streams() != count; ++i) std::this_thread::sleep_for(10ms);
        return hub.streams() == count;
    }
    std::atomic<int> started{0};
    events::Hub hub;
    TestServer server;
};

TEST(Events, PublishedEventsAndHeartbeatsArrive) {
    events::HubOptions options;
    options.heartbeat = 100ms;
    EventsServer events(options);
    auto first = events.listen();
    auto second = events.listen();
    ASSERT_TRUE(events.streamsReach(2));
    events.hub.publish("change", R"({"notebook":"N","section":"S","file":"P.jotwick"})");
    const std::string event =
        "event: change\ndata: {\"notebook\":\"N\",\"section\":\"S\",\"file\":\"P.jotwick\"}\n\n";
    EXPECT_NE(first.receive(event).find(event), std::string::npos);
    EXPECT_NE(second.receive(event).find(event), std::string::npos);
    EXPECT_NE(first.receive(": heartbeat\n\n").find(": heartbeat\n\n"), std::string::npos);
}

TEST(Events, OpenStreamsHoldNoWorker) {
    EventsServer events;
    EXPECT_EQ(events.server.get("/plain").status, 200);
    const int workers = events.started.load();
    std::vector<RawConnection> streams;
    for (int i = 0; i < 24; ++i) streams.push_back(events.listen());
    ASSERT_TRUE(events.streamsReach(24));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(events.server.get("/plain").body, "plain") << i;
    // Long enough for the keeper to add a worker for one held (it does so after 20 ms).
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.server.get("/plain").status, 200);
    EXPECT_EQ(events.started.load(), workers);
    // The streams still work once the requests are done.
    events.hub.publish("tree", "{}");
    EXPECT_NE(streams.back().receive("event: tree").find("event: tree"), std::string::npos);
}

TEST(Events, AStreamWhoseClientWentIsDropped) {
    EventsServer events;
    auto staying = events.listen();
    {
        auto going = events.listen();
        ASSERT_TRUE(events.streamsReach(2));
    }
    for (int i = 0; i < 100 && events.hub.streams() > 1; ++i) {
        events.hub.publish("tree", "{}");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(events.hub.streams(), 1u);
    events.hub.closeAll();
    // Closed by the server: the client reads the end of the stream.
    (void)staying.receive("", 5s);
    EXPECT_TRUE(events.streamsReach(0));
}

// A client that reads nothing: the hub never waits for it and lets it go once it has left
// kOpenAnswerBacklog untaken, beyond what the sockets hold.
TEST(Events, AClientThatTakesNothingIsLetGo) {
    EventsServer events;
    auto stalled = events.listen();
    ASSERT_TRUE(events.streamsReach(1));
    const std::string data(16 * 1024, 'x');
    for (int i = 0; i < 4096 && events.hub.streams() == 1; ++i) events.hub.publish("change", data);
    EXPECT_EQ(events.hub.streams(), 0u) << "64 MiB published";
}

TEST(Events, OnlyGetIsAnswered) {
    EventsServer events;
    EXPECT_EQ(events.server.fetch("POST", "/api/events").status, 405);
    EXPECT_EQ(events.hub.streams(), 0u);
}

}  // namespace
