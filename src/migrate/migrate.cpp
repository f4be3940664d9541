#include "migrate/migrate.h"

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/access.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "http/router.h"
#include "http/server.h"
#include "platform/atomic_file.h"

namespace migrate {

namespace {

using namespace std::chrono_literals;

// The old port's server and its timer, guarded by the migration lock. Never destroyed:
// the process may end while the old port is open.
struct Migration {
    std::mutex lock;
    std::condition_variable closed;
    bool offered = false;  // the old port was opened (or tried) in this process
    bool open = false;
    std::uint16_t port = 0;
    std::unique_ptr<http::Server> server;
    std::thread serving;
    std::thread timer;
};

Migration& state() {
    static Migration* migration = new Migration;
    return *migration;
}

std::string portText() {
    return std::to_string(state().port);
}

// "Mon, 02 Jan 2006 15:04:05 CET" in local time.
std::string rfc1123Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %Z", &local);
    return text;
}

// The old port's requests must name the old origin: a page of another site that
// resolves its own name to 127.0.0.1 gets nothing.
bool namesOldOrigin(const http::Request& req, std::uint16_t port) {
    auto host = req.header("Host");
    if (!host) return false;
    const std::string suffix = ":" + std::to_string(port);
    return *host == "localhost" + suffix || *host == "127.0.0.1" + suffix;
}

void timerTask(std::chrono::milliseconds openFor) {
    {
        Migration& m = state();
        std::unique_lock guard(m.lock);
        if (m.closed.wait_for(guard, openFor, [&] { return !m.open; })) return;
    }
    stopMigration();
}

// Takes the tasks of a closed old port out of the state, to be joined without the lock.
void joinTasks(std::thread serving, std::thread timer) {
    if (serving.joinable()) serving.join();
    if (!timer.joinable()) return;
    if (timer.get_id() == std::this_thread::get_id())
        timer.detach();
    else
        timer.join();
}

}  // namespace

std::filesystem::path migrateMarker() {
    return core::appFilesDir() / "browser-data-moved.txt";
}

void startMigration(const MigrationSettings& settings) {
    std::error_code ec;
    if (std::filesystem::exists(migrateMarker(), ec)) return;
    Migration& m = state();
    std::lock_guard guard(m.lock);
    if (m.offered) return;
    m.offered = true;
    m.port = settings.port;
    auto listener = http::Listener::bind("127.0.0.1", settings.port);
    if (!listener) {
        core::logf("port {} is busy (Jotwick?) — your browser settings will be brought over another time",
                   portText());
        return;
    }
    m.open = true;
    core::setHeldOldPort(settings.port);
    core::logf("bringing browser data over from port {}", portText());
    http::Router router;
    router.handle("/sf-migrate", handleMigratePage);
    router.handle("/", [](http::Request&, http::Response& res) {
        res.setHeader("Content-Type", "text/plain; charset=utf-8");
        res.setStatus(404);
        res.write("404 page not found\n");
    });
    m.server = std::make_unique<http::Server>(std::move(router).asHandler());
    m.serving = std::thread([server = m.server.get(), l = std::move(*listener)]() mutable {
        // Failures of the old port's server change nothing for the program.
        (void)server->serve(std::move(l));
    });
    m.timer = std::thread(timerTask, settings.openFor);
}

void stopMigration() {
    Migration& m = state();
    std::thread serving, timer;
    {
        std::lock_guard guard(m.lock);
        if (!m.open) return;
        m.open = false;
        core::setHeldOldPort(0);
        m.server->shutdown(500ms);
        serving = std::move(m.serving);
        timer = std::move(m.timer);
        core::logf("port {} released", portText());
        m.closed.notify_all();
    }
    joinTasks(std::move(serving), std::move(timer));
    std::lock_guard guard(m.lock);
    if (!m.open) m.server.reset();
}

bool migrationOpen() {
    Migration& m = state();
    std::lock_guard guard(m.lock);
    return m.open;
}

void handleMigratePage(http::Request& req, http::Response& res) {
    std::uint16_t port;
    {
        Migration& m = state();
        std::lock_guard guard(m.lock);
        port = m.port;
    }
    if (!namesOldOrigin(req, port)) {
        res.setHeader("Content-Type", "text/plain; charset=utf-8");
        res.setStatus(403);
        res.write("403 Forbidden\n");
        return;
    }
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.setHeader("Cache-Control", "no-store");
    res.setStatus(200);
    res.write(migrationPage());
}

void handleMigrateInfo(http::Request& req, http::Response& res) {
    res.setHeader("Content-Type", "application/json");
    res.setHeader("Cache-Control", "no-store");
    res.setStatus(200);
    std::string from;
    {
        Migration& m = state();
        std::lock_guard guard(m.lock);
        if (m.open) from = "http://localhost:" + portText() + "/sf-migrate";
    }
    if (!from.empty() && core::isLocalhost(req))
        res.write(R"({"from":")" + from + "\"}");
    else
        res.write("{}");
}

void handleMigrated(http::Request& req, http::Response& res) {
    res.setStatus(204);
    if (req.method() != "POST" || !core::isLocalhost(req)) return;
    // A marker that cannot be written only means the move is offered again next time.
    (void)platform::writeFileAtomic(
        migrateMarker(), "Browser data was moved from port 8001 to 8417 on " + rfc1123Now() + "\n");
    core::logLine("browser data moved over");
    stopMigration();
}

namespace testing {

void reset() {
    stopMigration();
    Migration& m = state();
    std::lock_guard guard(m.lock);
    m.offered = false;
}

}  // namespace testing

}  // namespace migrate
