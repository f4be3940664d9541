#include "window/presence.h"

#include <exception>
#include <thread>

#include "core/access.h"
#include "core/log.h"
#include "core/shutdown.h"

namespace window {

using namespace std::chrono_literals;

namespace {

constexpr auto kGrace = 90s;           // for a window that is about to appear
constexpr auto kHeartbeatHold = 30s;   // how long one heartbeat keeps the server up
constexpr auto kPageForgotten = 600s;  // a page silent this long no longer counts as open
constexpr auto kWatchPeriod = 2s;
constexpr int kMissesToStop = 3;
constexpr std::size_t kMaxPageId = 64;
constexpr std::string_view kDash = " \u2014 ";  // space, em dash, space

std::mutex gListingMutex;  // one window listing at a time

}  // namespace

bool isSkeinfoldTitle(std::string_view title) {
    return title == "Skeinfold" || title.ends_with(" \u2014 Skeinfold") ||
           title.starts_with("Skeinfold \u2014 ") || title.starts_with("127.0.0.1:8417") ||
           title.starts_with("localhost:8417") || title.find("//127.0.0.1:8417") != std::string_view::npos;
}

bool anySkeinfoldWindow(std::string_view title) {
    return isSkeinfoldTitle(title) ||
           title.find(std::string(kDash) + "Skeinfold") != std::string_view::npos ||
           title.starts_with("Skeinfold");
}

std::optional<std::vector<platform::WindowId>> browserWindows(
    const std::function<bool(std::string_view)>& test) {
    std::lock_guard lock(gListingMutex);
    auto windows = platform::listBrowserWindows();
    if (!windows) return std::nullopt;
    std::vector<platform::WindowId> passing;
    for (const auto& w : *windows)
        if (test(w.title)) passing.push_back(w.id);
    return passing;
}

void WindowState::expectWindow() {
    std::lock_guard lock(mutex_);
    expectUntil_ = now_() + kGrace;
}

void WindowState::pageAlive(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (closedPages_.contains(id)) return;
    if (!pages_.contains(id)) core::logf("window {} checked in", id);
    const TimePoint now = now_();
    pages_[id] = now;
    lastAlive_ = now;
    pageCheckedIn_ = true;
    expectUntil_ = {};  // the page is here: no more waiting for it
}

void WindowState::pageClosed(const std::string& id) {
    std::lock_guard lock(mutex_);
    pages_.erase(id);
    closedPages_.insert(id);
    core::logf("page {} said goodbye ({} still open)", id, liveWindowsLocked());
}

bool WindowState::pageCheckedIn() const {
    std::lock_guard lock(mutex_);
    return pageCheckedIn_;
}

bool WindowState::busy() const {
    std::lock_guard lock(mutex_);
    const TimePoint now = now_();
    if (now < expectUntil_) return true;
    return now - lastAlive_ < kHeartbeatHold && !pages_.empty();
}

int WindowState::liveWindowsLocked() const {
    const TimePoint now = now_();
    int live = now < expectUntil_ ? 1 : 0;
    for (const auto& [id, last] : pages_)
        if (now - last < kPageForgotten) ++live;
    return live;
}

WindowState& windowState() {
    static WindowState state;
    return state;
}

bool WindowWatch::check() {
    const std::optional<std::size_t> windows = count_();
    const bool listing = windows.has_value();
    if (listing_ != listing) {
        core::logLine(listing ? "window watch: following the application's windows on the desktop"
                              : "window watch: this desktop's windows cannot be listed, following the pages' "
                                "heartbeats only");
        listing_ = listing;
    }
    if (listing && *windows > 0) {
        if (!seen_) core::logLine("Skeinfold window is open \u2014 the server stays up until it's closed");
        seen_ = true;
        misses_ = 0;
        return false;
    }
    // Without a window list, a page that has checked in is the sign that a window was open.
    if (!listing && !seen_ && state_.pageCheckedIn()) seen_ = true;
    if (!seen_) return false;  // a window that never appeared keeps the server up
    if (state_.busy()) {
        misses_ = 0;
        return false;
    }
    return ++misses_ >= kMissesToStop;
}

void watchWindows() {
    std::thread([] {
        try {
            WindowWatch watch(windowState(), []() -> std::optional<std::size_t> {
                auto windows = browserWindows(anySkeinfoldWindow);
                if (!windows) return std::nullopt;
                return windows->size();
            });
            for (;;) {
                std::this_thread::sleep_for(kWatchPeriod);
                if (watch.check()) {
                    core::requestShutdown("the Skeinfold window was closed");
                    return;
                }
            }
        } catch (const std::exception& fault) {
            core::logf("window watch stopped ({}) \u2014 the server stays running", fault.what());
        } catch (...) {
            core::logLine("window watch stopped (unknown fault) \u2014 the server stays running");
        }
    }).detach();
}

void handlePageAliveIn(WindowState& state, http::Request& req, http::Response& res) {
    res.setHeader("Cache-Control", "no-store");
    res.setStatus(204);
    const std::string id = req.query().get("id");
    if (!core::isLocalhost(req) || id.empty() || id.size() > kMaxPageId) return;
    state.pageAlive(id);
}

void handlePageClosedIn(WindowState& state, http::Request& req, http::Response& res) {
    res.setStatus(204);
    const std::string id = req.query().get("id");
    // An id longer than a heartbeat accepts was never admitted and never will be: there is
    // nothing to forget or to keep out, and nothing worth a log line.
    if (!core::isLocalhost(req) || id.empty() || id.size() > kMaxPageId) return;
    state.pageClosed(id);
}

void handleOpeningIn(WindowState& state, http::Request& req, http::Response& res) {
    res.setStatus(204);
    if (!core::isLocalhost(req)) return;
    core::logLine("a new window is opening");
    state.expectWindow();
}

void handlePageAlive(http::Request& req, http::Response& res) {
    handlePageAliveIn(windowState(), req, res);
}
void handlePageClosed(http::Request& req, http::Response& res) {
    handlePageClosedIn(windowState(), req, res);
}
void handleOpening(http::Request& req, http::Response& res) {
    handleOpeningIn(windowState(), req, res);
}

}  // namespace window
