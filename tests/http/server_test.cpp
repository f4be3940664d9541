#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "http/router.h"
#include "test_server.h"

namespace {

using namespace std::chrono_literals;

// "/api/token" answers 200, for tests of what happens around a request.
http::Handler tokenRoute() {
    http::Router router;
    router.handle("/api/token", [](http::Request&, http::Response& res) { res.write("token"); });
    return std::move(router).asHandler();
}

// No other socket may take the port while the server listens; once it is gone, a new server
// takes the port at once, although the connections of the last one linger in TIME_WAIT.
TEST(Listener, APortInUseIsNeverTakenTwiceYetFreeAgainAtOnce) {
    std::uint16_t port = 0;
    {
        TestServer server(tokenRoute());
        port = server.port;
        EXPECT_EQ(server.fetch("GET", "/api/token", {{"Connection", "close"}}).status, 200);
        EXPECT_FALSE(http::Listener::bind("127.0.0.1", port));
    }
    EXPECT_TRUE(http::Listener::bind("127.0.0.1", port));
}

TEST(Router, RedirectsPrefixesAndUncleanPaths) {
    http::Router router;
    router.handle("/", [](http::Request&, http::Response& res) { res.write("root"); });
    router.handle("/api/screenrec/",
                  [](http::Request& req, http::Response& res) { res.write("rec " + req.path()); });
    router.handle("/api/tree", [](http::Request&, http::Response& res) { res.write("tree"); });
    TestServer server(std::move(router).asHandler());

    const struct {
        const char* target;
        int status;
        const char* body;
        const char* location;
    } cases[] = {
        {"/api/tree?x=1", 200, "tree", ""},
        {"/api/tree/", 200, "root", ""},
        {"/api/unknown", 200, "root", ""},
        {"/api/screenrec/frames/3", 200, "rec /api/screenrec/frames/3", ""},
        {"/api/screenrec?id=2", 301, "", "/api/screenrec/?id=2"},
        {"/api//tree", 301, "", "/api/tree"},
        {"/a/../api/tree", 301, "", "/api/tree"},
        {"/api/%2e%2e/x", 301, "", "/x"},
    };
    for (const auto& c : cases) {
        auto answer = server.get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        if (*c.body) {
            EXPECT_EQ(answer.body, c.body) << c.target;
        }
        EXPECT_EQ(answer.header("Location"), c.location) << c.target;
    }
}

TEST(Server, AnswersMalformedRequestsAndKeepsServing) {
    TestServer server(tokenRoute());
    const struct {
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET relative HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        auto connection = server.connectRaw();
        const std::string answer = TestServer::exchangeRaw(connection, c.request);
        connection.close();
        EXPECT_TRUE(answer.starts_with(c.statusLine)) << answer.substr(0, 80);
    }
    EXPECT_EQ(server.get("/api/token").status, 200);
}

TEST(Server, HandlersSeeAnyMethodAndUnreadBodiesNeverReachTheNextRequest) {
    http::Router router;
    router.handle("/", [](http::Request& req, http::Response& res) {
        std::string text(req.method());
        if (req.query().has("read")) text += " " + *req.readBody(4);
        text += " q=" + req.query().get("q");
        res.write(text);
    });
    TestServer server(std::move(router).asHandler());
    auto connection = server.connectRaw();
    const std::string requests =
        "PROPFIND /?q=a+b%21 HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789"
        "POST /?read=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
        "chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"
        "GET /?q=last HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string answer = TestServer::exchangeRaw(connection, requests, "GET q=last");
    connection.close();
    EXPECT_NE(answer.find("PROPFIND q=a b!"), std::string::npos) << answer;
    EXPECT_NE(answer.find("POST abcd q="), std::string::npos) << answer;
    EXPECT_NE(answer.find("GET q=last"), std::string::npos) << answer;
}

TEST(Server, StopWaitsForRequestsInProgressAtMostTheGrace) {
    std::atomic<bool> started{false};
    http::Router router;
    router.handle("/", [&](http::Request& req, http::Response& res) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.query().get("ms"))));
        res.write("done");
    });
    TestServer server(std::move(router).asHandler());
    auto slow = std::async(std::launch::async, [&] { return server.get("/?ms=300").body; });
    while (!started) std::this_thread::sleep_for(5ms);
    auto idle = server.connectRaw();  // an idle keep-alive connection must not hold up the stop
    server.server->shutdown(2s);
    EXPECT_EQ(slow.get(), "done");
    EXPECT_EQ(TestServer::exchangeRaw(idle, ""), "");
    idle.close();
}

}  // namespace
