// The old port's server and its hand-over endpoints, on a free port instead of 8001.
#include "migrate/migrate.h"

#include <gtest/gtest.h>

#include "../app/app_server.h"
#include "core/log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::uint16_t freePort() {
    auto listener = http::Listener::bind("127.0.0.1", 0);
    return listener->port();
}

class Migration : public ::testing::Test {
  protected:
    void SetUp() override {
        migrate::testing::reset();
        core::openLog(server.dir.path() / "App Files");
        oldPort = freePort();
    }
    void TearDown() override {
        migrate::testing::reset();
        core::closeLog();
    }

    // A request to the old port, by default naming the old origin as its Host.
    Result<http::ClientResponse> old(const std::string& target, std::string host = "") {
        http::ClientRequest request;
        request.port = oldPort;
        request.target = target;
        request.timeout = 5s;
        if (host.empty()) host = "localhost:" + std::to_string(oldPort);
        request.headers = {{"Host", host}};
        return http::fetch(request);
    }
    std::string log() const { return readFile(server.dir.path() / "App Files" / "server.log"); }
    bool markerWritten() const { return fs::exists(migrate::migrateMarker()); }
    // What the server lets a page of the old origin read of /api/token.
    std::string tokenReadableBy() {
        const std::string origin = "http://localhost:" + std::to_string(oldPort);
        return server.get("/api/token", {{"Origin", origin}}).header("Access-Control-Allow-Origin");
    }
    std::string from() const {
        return R"({"from":"http://localhost:)" + std::to_string(oldPort) + "/sf-migrate\"}";
    }

    AppServer server;
    std::uint16_t oldPort = 0;
};

const std::vector<std::pair<std::string, std::string>> kForeign = {{"Origin", "http://example.com"}};

TEST_F(Migration, OldPortServesTheMigrationPageUntilTheMoveIsDone) {
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    ASSERT_TRUE(migrate::migrationOpen());

    for (std::string host : {"localhost", "127.0.0.1"}) {
        auto page = old("/sf-migrate?to=http://localhost:8417", host + ":" + std::to_string(oldPort));
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(page->header("Cache-Control"), "no-store");
        EXPECT_EQ(page->body, migrate::migrationPage());
    }
    EXPECT_NE(migrate::migrationPage().find("<title>Skeinfold</title>"), std::string_view::npos);
    EXPECT_EQ(old("/")->status, 404);
    EXPECT_EQ(old("/api/token")->status, 404);
    // A page of another site whose name resolves to this computer gets nothing.
    EXPECT_EQ(old("/sf-migrate", "evil.example:" + std::to_string(oldPort))->status, 403);
    EXPECT_EQ(old("/sf-migrate", "localhost:8417")->status, 403);

    EXPECT_EQ(server.get("/api/migrate").body, from());
    EXPECT_EQ(server.get("/api/migrate").header("Cache-Control"), "no-store");
    EXPECT_EQ(server.get("/api/migrate", kForeign).body, "{}");
    EXPECT_EQ(tokenReadableBy(), "http://localhost:" + std::to_string(oldPort));

    // Nothing happens but for a POST from this computer.
    EXPECT_EQ(server.get("/api/migrated").status, 204);
    EXPECT_EQ(server.fetch("POST", "/api/migrated", kForeign).status, 204);
    EXPECT_TRUE(migrate::migrationOpen());
    EXPECT_FALSE(markerWritten());

    auto done = server.fetch("POST", "/api/migrated");
    EXPECT_EQ(done.status, 204);
    EXPECT_EQ(done.body, "");
    EXPECT_FALSE(migrate::migrationOpen());
    EXPECT_FALSE(old("/sf-migrate"));
    EXPECT_EQ(server.get("/api/migrate").body, "{}");
    EXPECT_EQ(tokenReadableBy(), "");  // whoever serves the old port next is not us
    EXPECT_TRUE(
        readFile(migrate::migrateMarker()).starts_with("Browser data was moved from port 8001 to 8417 on "));
    EXPECT_TRUE(readFile(migrate::migrateMarker()).ends_with("\n"));

    // Closed for the rest of the process, and with the marker never opened again.
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    EXPECT_FALSE(migrate::migrationOpen());
    migrate::testing::reset();
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    EXPECT_FALSE(migrate::migrationOpen());

    const std::string port = std::to_string(oldPort);
    const std::string text = log();
    EXPECT_NE(text.find(" bringing browser data over from port " + port + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" browser data moved over\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" port " + port + " released\n"), std::string::npos) << text;
}

TEST_F(Migration, TimerClosesThePortWithoutMarkerAndTheNextStartOffersItAgain) {
    migrate::startMigration({.port = oldPort, .openFor = 100ms});
    for (int i = 0; i < 500 && migrate::migrationOpen(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(migrate::migrationOpen());
    EXPECT_FALSE(old("/sf-migrate"));
    EXPECT_FALSE(markerWritten());
    EXPECT_EQ(server.get("/api/migrate").body, "{}");

    migrate::testing::reset();  // as in the next start of the program
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    EXPECT_TRUE(migrate::migrationOpen());
    EXPECT_EQ(server.get("/api/migrate").body, from());
}

TEST_F(Migration, BusyPortIsLoggedAndLeftAlone) {
    auto holder = http::Listener::bind("127.0.0.1", oldPort);
    ASSERT_TRUE(holder);
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    EXPECT_FALSE(migrate::migrationOpen());
    EXPECT_EQ(server.get("/api/migrate").body, "{}");
    EXPECT_EQ(tokenReadableBy(), "");
    EXPECT_NE(log().find(" port " + std::to_string(oldPort) +
                         " is busy (Jotwick?) — your browser settings will be brought over another time\n"),
              std::string::npos)
        << log();
}

TEST_F(Migration, MarkerKeepsThePortClosed) {
    server.dir.write("App Files/browser-data-moved.txt", "moved\n");
    migrate::startMigration({.port = oldPort, .openFor = 1h});
    EXPECT_FALSE(migrate::migrationOpen());
    EXPECT_FALSE(old("/sf-migrate"));
    EXPECT_EQ(server.get("/api/migrate").body, "{}");
}

}  // namespace
