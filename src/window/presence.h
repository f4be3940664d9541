// Whether the application still has a window: the browser windows on the desktop and the
// heartbeats of the open pages, and the watch that stops the server once both are gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "platform/desktop.h"

namespace window {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The title tests. `isSkeinfoldTitle` picks the application's own windows (for their
// identity); `anySkeinfoldWindow`, broader, is what the watch counts as a window.
bool isSkeinfoldTitle(std::string_view title);
bool anySkeinfoldWindow(std::string_view title);

// The visible browser windows whose title passes the test, top of the stacking order
// first; nothing when this desktop's windows cannot be listed. One listing at a time.
std::optional<std::vector<platform::WindowId>> browserWindows(
    const std::function<bool(std::string_view)>& test);

// The pages' heartbeats and goodbyes and the grace period for a window about to appear.
class WindowState {
  public:
    explicit WindowState(std::function<TimePoint()> now = Clock::now) : now_(std::move(now)) {}

    // A window is about to appear: allow it 90 seconds.
    void expectWindow();
    // A heartbeat of the page `id`; ignored for ids that said goodbye.
    void pageAlive(const std::string& id);
    // The page `id` said goodbye; it is never admitted again.
    void pageClosed(const std::string& id);
    // True once any page has sent an accepted heartbeat.
    bool pageCheckedIn() const;
    // True while a window is expected, or a page sent a heartbeat within the last 30 seconds.
    bool busy() const;

  private:
    int liveWindowsLocked() const;

    std::function<TimePoint()> now_;
    mutable std::mutex mutex_;
    TimePoint expectUntil_{};
    std::map<std::string, TimePoint> pages_;
    std::set<std::string, std::less<>> closedPages_;
    TimePoint lastAlive_{};
    bool pageCheckedIn_ = false;
};

// The process's one window state.
WindowState& windowState();

// The decisions of the window watch, one check at a time.
class WindowWatch {
  public:
    // Counts the application's windows; nothing when windows cannot be listed.
    using Counter = std::function<std::optional<std::size_t>()>;
    WindowWatch(WindowState& state, Counter count) : state_(state), count_(std::move(count)) {}

    // One check; true when the last window is gone and the server should stop.
    bool check();

  private:
    WindowState& state_;
    Counter count_;
    bool seen_ = false;
    int misses_ = 0;
    std::optional<bool> listing_;  // the mode last logged: windows listed, or pages only
};

// Starts the watch on a task of its own: every 2 seconds, until it asks for the stop.
void watchWindows();

// The heartbeat, goodbye and new-window endpoints, on a given state (tests) or the
// process's one.
void handlePageAliveIn(WindowState& state, http::Request& req, http::Response& res);
void handlePageClosedIn(WindowState& state, http::Request& req, http::Response& res);
void handleOpeningIn(WindowState& state, http::Request& req, http::Response& res);
void handlePageAlive(http::Request& req, http::Response& res);
void handlePageClosed(http::Request& req, http::Response& res);
void handleOpening(http::Request& req, http::Response& res);

}  // namespace window
