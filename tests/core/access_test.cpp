#include "core/access.h"

#include <gtest/gtest.h>

#include "../http/fake_http.h"
#include "core/api.h"
#include "core_server.h"
#include "http/router.h"
#include "http/static_files.h"

namespace {

TEST(IsLocalhost, TrustsOnlyThisComputerAndItsOwnPages) {
    const struct {
        const char* peer;
        std::vector<std::pair<std::string, std::string>> headers;
        bool local;
    } cases[] = {
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}}, true},
        {"[::1]:5000", {{"Host", "[::1]:8417"}}, true},
        {"127.0.0.1:5000", {{"Host", "LOCALHOST:8417"}}, true},
        {"127.0.0.2:5000", {{"Host", "localhost:8417"}}, false},
        {"192.168.1.20:5000", {{"Host", "localhost:8417"}}, false},
        {"[::ffff:127.0.0.1]:5000", {{"Host", "localhost:8417"}}, false},
        {"127.0.0.1", {{"Host", "localhost:8417"}}, true},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Origin", "http://localhost:8417"}}, true},
        // Pages of the old port are not ours: any program may serve there once it is free.
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Origin", "http://127.0.0.1:8001"}}, false},
        {"127.0.0.1:5000",
         {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "same-site"}, {"Origin", "http://localhost:8001"}},
         false},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Origin", "http://localhost:8417/"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Origin", "null"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Origin", "https://example.com"}}, false},
        // Requests a page of another site makes (links, images, forms) without our origin.
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "cross-site"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "same-site"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "same-origin"}}, true},
        {"127.0.0.1:5000", {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "none"}}, true},
        {"127.0.0.1:5000",
         {{"Host", "localhost:8417"}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://localhost:8001"}},
         false},
        // A name of another site that resolves to this computer.
        {"127.0.0.1:5000", {{"Host", "evil.example:8417"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost"}}, false},
        {"127.0.0.1:5000", {{"Host", "localhost:8418"}}, false},
        {"127.0.0.1:5000", {}, false},
    };
    core::setServedPort(8417);
    // Even while our migration server holds the old port, its pages do not get the API.
    for (bool held : {false, true}) {
        core::setHeldOldPort(held ? 8001 : 0);
        for (const auto& c : cases) {
            http::testing::FakeRequest req("GET", "");
            req.setPeer(c.peer);
            for (const auto& [name, value] : c.headers) req.setHeader(name, value);
            EXPECT_EQ(core::isLocalhost(req), c.local)
                << c.peer << " " << testing::PrintToString(c.headers) << " held " << held;
        }
    }
    core::setHeldOldPort(0);
}

TEST(IsLocalhost, ChangesComeOnlyFromPagesNotFromNavigations) {
    using core::Effect;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* method;
        Effect effect;
        Headers headers;
        bool local;
    } cases[] = {
        // An address typed or a link opened from another program: reading works, changing does not.
        {"GET", Effect::reads, {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}, true},
        {"GET", Effect::changes, {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}, false},
        {"GET", Effect::changes, {{"Sec-Fetch-Site", "none"}}, false},
        {"GET", Effect::changes, {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "navigate"}}, false},
        {"POST", Effect::reads, {{"Sec-Fetch-Site", "none"}}, false},
        {"DELETE", Effect::reads, {{"Sec-Fetch-Mode", "navigate"}}, false},
        // The page's own fetches, and programs that send no browser marks at all.
        {"GET", Effect::changes, {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}}, true},
        {"POST",
         Effect::changes,
         {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}, {"Origin", "http://localhost:8417"}},
         true},
        {"POST", Effect::changes, {}, true},
        {"DELETE", Effect::reads, {{"Referer", "http://127.0.0.1:8417/App%20Files/Skeinfold.html"}}, true},
        {"POST", Effect::changes, {{"Referer", "http://localhost:8001/sf-migrate"}}, false},
        {"POST", Effect::changes, {{"Origin", "http://localhost:8001"}}, false},
        // Browsers without fetch marks: the Referer names the page behind the request.
        {"GET", Effect::reads, {{"Referer", "https://example.com/page"}}, true},
        {"GET", Effect::changes, {{"Referer", "https://example.com/page"}}, false},
        {"GET", Effect::changes, {{"Referer", "http://localhost:8417.example.com/"}}, false},
        {"POST", Effect::reads, {{"Referer", "http://localhost:9999/"}}, false},
        {"GET", Effect::changes, {{"Referer", "garbage"}}, false},
        // With our Origin the Referer is not consulted.
        {"POST",
         Effect::changes,
         {{"Origin", "http://localhost:8417"}, {"Referer", "https://example.com/"}},
         true},
    };
    core::setServedPort(8417);
    for (const auto& c : cases) {
        http::testing::FakeRequest req(c.method, "");
        req.setPeer("127.0.0.1:5000");
        req.setHeader("Host", "localhost:8417");
        for (const auto& [name, value] : c.headers) req.setHeader(name, value);
        EXPECT_EQ(core::isLocalhost(req, c.effect), c.local)
            << c.method << " " << (c.effect == Effect::changes) << " " << testing::PrintToString(c.headers);
    }
}

http::Router accessRouter() {
    http::Router router;
    router.handle("/", core::authFileServer(http::fileServer(core::exeDir())));
    router.handle("/api/probe", core::requireAuth([](http::Request& req, http::Response& res) {
                      if (core::beginApi(req, res, "GET, POST, OPTIONS")) return;
                      core::writeOk(res);
                  }));
    return router;
}

class Access : public ::testing::Test {
  protected:
    Access() : server([] { return accessRouter().asHandler(); }) {}
    CoreServer server;
};

TEST_F(Access, LocalRequestsPassWithoutPassword) {
    auto api = server.get("/api/probe");
    EXPECT_EQ(api.status, 200);
    EXPECT_EQ(api.body, R"({"ok":true})");
    EXPECT_EQ(api.header("Cache-Control"), "no-store");

    auto page = server.get("/App%20Files/Skeinfold.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Cache-Control"), "no-cache");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(Access, ForeignRequestsNeedTheExactPassword) {
    const std::pair<std::string, std::string> foreignHost{"Host",
                                                          "notes.example:" + std::to_string(server.port)};
    for (const char* given : {"", "S3CRET", "s3cret "}) {
        std::vector<std::pair<std::string, std::string>> headers{foreignHost,
                                                                 {"Origin", "http://localhost:8417"}};
        if (*given) headers.emplace_back("X-Jotwick-Password", given);
        auto api = server.get("/api/probe", headers);
        // "s3cret " is the right password: white space around a header value is no part of it.
        if (std::string(given) == "s3cret ") {
            EXPECT_EQ(api.status, 200);
            continue;
        }
        EXPECT_EQ(api.status, 401) << given;
        EXPECT_EQ(api.header("X-Jotwick-Auth"), "required");
        EXPECT_EQ(api.header("Content-Type"), "application/json");
        EXPECT_EQ(api.body, "{\"error\":\"unauthorized\"}\n");
    }
    auto page = server.get("/App%20Files/Skeinfold.html", {foreignHost});
    EXPECT_EQ(page.status, 401);
    EXPECT_EQ(page.header("X-Jotwick-Auth"), "required");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("sessionStorage.setItem('jtpw'"), std::string::npos);
    EXPECT_NE(page.body.find("document.write(html)"), std::string::npos);

    auto withPassword =
        server.get("/App%20Files/Skeinfold.html", {foreignHost, {"X-Jotwick-Password", "s3cret"}});
    EXPECT_EQ(withPassword.status, 200);
    EXPECT_NE(withPassword.body.find("app-version"), std::string::npos);
}

TEST_F(Access, ForeignOriginGetsNoCorsHeaderAndPreflightIsRefused) {
    auto refused = server.fetch("OPTIONS", "/api/probe", {{"Origin", "https://example.com"}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");

    auto preflight = server.fetch("OPTIONS", "/api/probe", {{"Origin", "http://127.0.0.1:8417"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.body, "");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "http://127.0.0.1:8417");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"),
              "Content-Type, X-Jotwick-Password, If-Match, If-None-Match");
}

}  // namespace
