// What a client may send that must neither stop the server nor hold it: oversized fields,
// cookies, foreign transfer codings, slow or silent connections, more connections than
// the server takes, and no thread to serve one.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "http/replay.h"
#include "http/router.h"
#include "test_server.h"

namespace {

using namespace std::chrono_literals;

// Answers with the method, the body it read (when asked to) and the Cookie it saw.
void echo(http::Request& req, http::Response& res) {
    std::string text(req.method());
    if (req.query().has("read")) {
        auto body = req.readBody(1 << 20);
        text += body ? " body=" + *body : " failed";
    }
    if (auto cookie = req.header("Cookie")) text += " cookie=" + std::string(*cookie);
    res.write(text);
}

std::string chunked(const std::string& trailer) {
    return "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" + trailer + "\r\n";
}

TEST(Connection, RefusesWhatItCannotParseAndKeepsWhatItIgnores) {
    const std::string big(70'000, 'a');
    const struct {
        std::string request;
        const char* status;
        const char* body;  // "" when the answer is only a status
    } cases[] = {
        {"GET / HTTP/1.1\r\n" + std::string(65'536, 'N') + ": x\r\n\r\n",
         "431 Request Header Fields Too Large", ""},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(65'534, 'v') + "\r\n\r\n",
         "431 Request Header Fields Too Large", ""},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(65'533, 'v') + "\r\n\r\n", "200 OK", "GET"},
        {"GET /" + std::string(70'000, 'p') + " HTTP/1.1\r\n\r\n", "431 Request Header Fields Too Large", ""},
        // The server uses no cookies: any amount of them is dropped unseen.
        {"GET / HTTP/1.1\r\nCookie: a=" + big + "\r\nCookie: b=1\r\n\r\n", "200 OK", "GET"},
        // A trailer is never kept; one too long to parse refuses the request.
        {"POST / HTTP/1.1\r\n" + chunked("X-T: " + big + "\r\n"), "431 Request Header Fields Too Large", ""},
        {"POST /?read HTTP/1.1\r\n" + chunked("X-T: " + big + "\r\n"), "431 Request Header Fields Too Large",
         ""},
        {"POST /?read HTTP/1.1\r\n" + chunked("X-T: 1\r\n"), "200 OK", "POST body=abc"},
        {"POST /?read HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "200 OK",
         "POST body=abc"},
        // "chunked" is the only transfer coding: without it last the body cannot be framed
        // (400); other codings before it are not ones this server decodes (501).
        {"POST / HTTP/1.1\r\nTransfer-Encoding: xchunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "400 Bad Request",
         ""},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "400 Bad Request", ""},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "400 Bad Request", ""},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "501 Not Implemented", ""},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "501 Not Implemented", ""},
    };
    for (const auto& c : cases) {
        const auto answer = http::replayConnection(c.request, "127.0.0.1:5000", echo).answer;
        const std::string label = c.request.substr(0, 60);
        EXPECT_EQ(statusLine(answer), std::string("HTTP/1.1 ") + c.status) << label;
        if (*c.body) {
            EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + c.body)) << label << "\n"
                                                                            << answer.substr(0, 300);
        }
    }
}

// The same requests through a real socket: each is answered, and the server goes on.
TEST(Connection, OversizedFieldsAndCookiesLeaveTheServerServing) {
    http::Router router;
    router.handle("/api/token", echo);
    TestServer server(std::move(router).asHandler());
    const std::string big(80'000, 'c');
    const struct {
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"GET /api/token HTTP/1.1\r\n" + std::string(65'536, 'N') + ": x\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"POST /api/token HTTP/1.1\r\n" + chunked("X-T: " + big + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /api/token HTTP/1.1\r\nConnection: close\r\nCookie: a=" + big + "\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        auto connection = server.connectRaw();
        const std::string answer = TestServer::exchangeRaw(connection, c.request);
        connection.close();
        EXPECT_EQ(statusLine(answer), c.statusLine);
    }
    EXPECT_EQ(server.get("/api/token").status, 200);
}

TEST(Connection, SlowHeadersAndIdleBodiesAreCutOff) {
    std::promise<std::string> bodyRead;
    http::Router router;
    router.handle("/", [&](http::Request& req, http::Response& res) {
        if (req.path() != "/body") return res.write("ok");
        auto body = req.readBody(100);
        bodyRead.set_value(body ? "read " + *body : "failed");
        res.write("late");
    });
    http::ServerOptions options;
    options.limits.headerTimeout = 300ms;
    options.limits.idleTimeout = 300ms;
    TestServer server(std::move(router).asHandler(), options);

    // A header that never ends is answered 408; a connection that says nothing is closed.
    auto slow = server.connectRaw();
    EXPECT_EQ(statusLine(TestServer::exchangeRaw(slow, "GET / HTTP/1.1\r\nHost: x")),
              "HTTP/1.1 408 Request Timeout");
    slow.close();
    auto silent = server.connectRaw();
    EXPECT_EQ(TestServer::exchangeRaw(silent, ""), "");
    silent.close();

    // A body that stops arriving fails the handler's read, and the connection closes.
    auto stalled = server.connectRaw();
    const std::string answer =
        TestServer::exchangeRaw(stalled, "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    stalled.close();
    EXPECT_EQ(bodyRead.get_future().get(), "failed");
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(server.get("/").body, "ok");
}

// "/" echoes; "/slow" answers once `released` is ready.
http::Router slowRouter(std::shared_future<void> released) {
    http::Router router;
    router.handle("/", echo);
    router.handle("/slow", [released](http::Request&, http::Response& res) {
        released.wait();
        res.write("slow");
    });
    return router;
}

TEST(Connection, NewConnectionsReplaceIdleOnesOrWaitForAFreeSlot) {
    std::promise<void> release;
    http::Router router = slowRouter(release.get_future().share());
    http::ServerOptions options;
    options.limits.maxConnections = 1;
    TestServer server(std::move(router).asHandler(), options);

    // A connection that waits for its next request gives way to a new one.
    auto idle = server.connectRaw();
    EXPECT_TRUE(TestServer::exchangeRaw(idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET").ends_with("GET"));
    EXPECT_EQ(server.get("/").body, "GET");
    EXPECT_EQ(TestServer::exchangeRaw(idle, ""), "");
    idle.close();

    // One serving a request is never cut off: the new one waits until it ends.
    auto slow = std::async(std::launch::async, [&] { return server.get("/slow").body; });
    std::this_thread::sleep_for(100ms);
    auto waiting = std::async(std::launch::async, [&] { return server.get("/").body; });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(slow.get(), "slow");
    EXPECT_EQ(waiting.get(), "GET");
}

TEST(Connection, FewConnectionsAtOnceMayHoldALargeHeader) {
    http::Router router;
    router.handle("/", echo);
    http::ServerOptions options;
    options.limits.largeHeaders = 1;
    TestServer server(std::move(router).asHandler(), options);

    const std::string large = "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(50'000, 'a') +
                              "\r\nX-B: " + std::string(50'000, 'b');
    auto holder = server.connectRaw();
    holder.send(large);
    std::this_thread::sleep_for(300ms);  // the holder's header is in, unfinished (also on a busy machine)
    auto other = server.connectRaw();
    EXPECT_EQ(statusLine(TestServer::exchangeRaw(other, large + "\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    other.close();
    // Small headers need no room; the holder's request, once whole, is served.
    EXPECT_EQ(server.get("/").body, "GET");
    EXPECT_TRUE(TestServer::exchangeRaw(holder, "\r\nConnection: close\r\n\r\n").ends_with("GET"));
    holder.close();
    auto again = server.connectRaw();
    EXPECT_EQ(statusLine(TestServer::exchangeRaw(again, large + "\r\nConnection: close\r\n\r\n")),
              "HTTP/1.1 200 OK");
    again.close();
}

// A worker the system cannot start is tried again; the server serves meanwhile with those it has.
TEST(Connection, AWorkerThatCannotStartIsTriedAgain) {
    http::Router router;
    router.handle("/", echo);
    std::atomic<int> started{0};
    http::ServerOptions options;
    options.startTask = [&](std::function<void()> task) {
        if (started++ < 3)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(task));
    };
    TestServer server(std::move(router).asHandler(), options);
    EXPECT_EQ(server.get("/").body, "GET");
    EXPECT_GT(started.load(), 3);
}

// Requests that take long hold their workers, yet never the connections that wait behind
// them: more slow requests than the server keeps workers at rest (four, a ready set each)
// leave it answering, whichever set the next connection joins.
TEST(Connection, SlowRequestsNeverHoldUpTheOthers) {
    std::promise<void> release;
    http::Router router = slowRouter(release.get_future().share());
    TestServer server(std::move(router).asHandler());
    std::vector<std::future<std::string>> slow;
    for (unsigned i = 0; i < 10; ++i)
        slow.push_back(std::async(std::launch::async, [&] { return server.get("/slow").body; }));
    std::this_thread::sleep_for(100ms);
    auto quick = std::async(std::launch::async, [&] { return server.get("/").body; });
    const bool answered = quick.wait_for(10s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(answered);
    EXPECT_EQ(quick.get(), "GET");
    for (auto& s : slow) EXPECT_EQ(s.get(), "slow");
}

// Answers to a client that reads slowly: the socket takes each answer in parts that end
// inside its header or body, and every byte still arrives once and in order.
TEST(Connection, AnswersCutShortBySlowReadersArriveWhole) {
    const std::string large(4 << 20, 'L');
    http::Router router;
    router.handle("/", [&](http::Request& req, http::Response& res) {
        res.setHeader("X-Padding", std::string(3000, 'h'));
        res.write(req.query().has("large") ? large : "small");
    });
    TestServer server(std::move(router).asHandler());
    auto connection = server.connectRaw();
    connection.send(
        "GET /?large=1 HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /?large=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::this_thread::sleep_for(300ms);  // the server's writes fill the socket meanwhile
    const std::string answer = connection.receive();
    std::size_t at = 0;
    for (const std::string& body : {large, std::string("small"), large}) {
        const std::size_t end = answer.find("\r\n\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(answer.substr(at, 17), "HTTP/1.1 200 OK\r\n");
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()), at), std::string::npos);
        ASSERT_EQ(answer.compare(end + 4, body.size(), body), 0);
        at = end + 4 + body.size();
    }
    EXPECT_EQ(at, answer.size());
}

}  // namespace
