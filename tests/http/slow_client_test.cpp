// Clients that send slowly or stop: an unfinished header holds no worker, however many
// connections wait with one, and a header or body that stops is answered for what it is.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "http/router.h"
#include "test_server.h"

namespace {

using namespace std::chrono_literals;

// Answers with what it was sent: method, target, the fields it names and, asked to, the body.
void echo(http::Request& req, http::Response& res) {
    std::string text = std::string(req.method()) + " " + req.path() + "?" + std::string(req.rawQuery());
    for (const char* name : {"Host", "X-One", "X-Two", "Content-Length"})
        text += std::string("\n") + name + "=" + std::string(req.header(name).value_or("-"));
    if (req.query().has("read")) {
        auto body = req.readBody(1 << 20);
        text += body ? "\nbody=" + *body : "\nfailed";
    }
    res.write(text);
}

// A server whose workers are counted as they start.
struct CountedServer {
    explicit CountedServer(http::ServerOptions options = {}) : server(echoRoutes(), withCount(options)) {}
    http::ServerOptions withCount(http::ServerOptions options) {
        options.startTask = [this](std::function<void()> task) {
            ++started;
            return std::thread(std::move(task));
        };
        return options;
    }
    static http::Handler echoRoutes() {
        http::Router router;
        router.handle("/", echo);
        return std::move(router).asHandler();
    }
    std::atomic<int> started{0};  // before the server, whose workers count on it
    TestServer server;
};

// Connections that have sent half a header wait in their ready sets: a normal request is
// answered beside them and no worker is added for them, also beyond the connection cap.
TEST(SlowClients, HalfHeadersHoldNoWorker) {
    const struct {
        std::size_t maxConnections;
        int halfHeaders;
    } cases[] = {{http::kMaxConnections, 64}, {16, 40}};
    for (const auto& c : cases) {
        http::ServerOptions options;
        options.limits.maxConnections = c.maxConnections;
        CountedServer counted(options);
        TestServer& server = counted.server;
        EXPECT_EQ(server.get("/").status, 200);
        const int workers = counted.started.load();

        std::vector<RawConnection> slow;
        for (int i = 0; i < c.halfHeaders; ++i) {
            slow.push_back(server.connectRaw());
            slow.back().send("GET / HTTP/1.1\r\nHost: x\r\nX-One: ");
        }
        EXPECT_EQ(server.get("/?q=1").status, 200) << c.halfHeaders;
        // Long enough for the keeper to look many times (it adds a worker for one held 20 ms).
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(server.get("/?q=2").status, 200) << c.halfHeaders;
        EXPECT_EQ(counted.started.load(), workers) << c.halfHeaders;
    }
}

// A request sent in pieces, each after the server has read the last, is read as when sent whole.
TEST(SlowClients, AHeaderResumedAcrossManyWritesParsesTheSame) {
    CountedServer counted;
    TestServer& server = counted.server;
    const std::string request =
        "POST /a%20b?read=1&x=2 HTTP/1.1\r\nHost: here\r\nX-One: first value\r\nX-Two:  two \r\n"
        "Content-Length: 11\r\nConnection: close\r\n\r\nhello world";
    auto whole = server.connectRaw();
    const std::string expected = TestServer::exchangeRaw(whole, request);
    ASSERT_NE(expected.find("body=hello world"), std::string::npos) << expected;
    for (const std::size_t piece : {1, 5, 23}) {
        auto connection = server.connectRaw();
        for (std::size_t at = 0; at < request.size(); at += piece) {
            connection.send(std::string_view(request).substr(at, piece));
            std::this_thread::sleep_for(2ms);
        }
        const std::string answer = connection.receive();
        // The answers differ only in their Date.
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n")), expected.substr(expected.find("\r\n\r\n")))
            << piece;
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << piece;
    }
}

// A body the client ends before its length is answered 400, whatever the handler would say;
// a header or body that stops arriving is answered 408, a header also when it trickles.
TEST(SlowClients, CutAndStalledRequestsAreTheClientsFault) {
    http::ServerOptions options;
    options.limits.headerTimeout = 300ms;
    options.limits.idleTimeout = 300ms;
    CountedServer counted(options);
    TestServer& server = counted.server;
    const std::string shortBody = "POST /?read HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc";

    auto cut = server.connectRaw();
    cut.send(shortBody);
    cut.endSending();
    EXPECT_EQ(statusLine(cut.receive()), "HTTP/1.1 400 Bad Request");

    auto stalledBody = server.connectRaw();
    EXPECT_EQ(statusLine(TestServer::exchangeRaw(stalledBody, shortBody)), "HTTP/1.1 408 Request Timeout");

    auto stalledHeader = server.connectRaw();
    EXPECT_EQ(statusLine(TestServer::exchangeRaw(stalledHeader, "GET / HTTP/1.1\r\nHost: x")),
              "HTTP/1.1 408 Request Timeout");

    // A byte every 50 ms never lets the header's time run out by itself: it is counted
    // from the first byte.
    auto trickle = server.connectRaw();
    std::string answer;
    for (const char byte : std::string("GET / HTTP/1.1\r\nHost: x\r\nX-One: ") + std::string(40, 'a')) {
        trickle.send(std::string(1, byte));
        answer = trickle.receive("", 50ms);
        if (!answer.empty()) break;
    }
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(server.get("/").status, 200);
}

}  // namespace
