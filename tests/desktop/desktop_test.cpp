// The real program on an X11 desktop of the test's own (Xvfb and openbox), with Chromium as
// the app-window browser: the window opens, is recognised, and closing it stops the server.
#include "platform/desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "../core/temp_dir.h"
#include "http/client.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// A line on the test's error output with the time since the test began, so that a run cut
// short from outside still shows how far it came.
void progress(const std::string& step) {
    static const auto start = std::chrono::steady_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "[%7.1f s] %s\n", static_cast<double>(ms.count()) / 1000, step.c_str());
}

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

struct Child {
    pid_t pid = -1;

    // Waits for the end; the exit code, or -1 when it had to be killed after the limit.
    int finish(std::chrono::seconds limit) {
        if (pid <= 0) return -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // True once the program has ended (it is then reaped).
    bool ended() {
        if (pid <= 0) return true;
        if (::waitpid(pid, nullptr, WNOHANG) == 0) return false;
        pid = -1;
        return true;
    }
    // Asks the program to end (so it can clean up), and makes sure it does.
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(100ms);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

struct ListedWindow {
    std::string id, className, title;
};

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* why = std::getenv("SKEIN_E2E_SKIP")) GTEST_SKIP() << why;
        for (const char* program : {"Xvfb", "xdpyinfo", "openbox", "wmctrl", "chromium"})
            if (!installed(program))
                GTEST_SKIP() << program << " is not installed (scripts/setup.sh test installs it)";
        std::string pattern = (fs::temp_directory_path() / "skein-desktop-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::create_directories(dir_ / "app" / "App Files");
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "bin");
        for (const char* file : {"Skeinfold.html", "skeinfold.png"})
            fs::copy_file(fs::path(SKEIN_BINARY_DIR) / "App Files" / file, dir_ / "app" / "App Files" / file);
        fs::copy_file(fs::path(SKEIN_BINARY_DIR) / "skeinfold", dir_ / "app" / "skeinfold");
        // The browser as the program finds it on the search path. Running as root needs
        // --no-sandbox; the rest keeps it from reaching out to a network it does not have.
        std::ofstream(dir_ / "bin" / "chromium")
            << "#!/bin/sh\nexec /usr/bin/chromium --no-sandbox --disable-gpu --disable-dev-shm-usage "
               "--disable-background-networking --disable-component-update --disable-sync \"$@\"\n";
        fs::permissions(dir_ / "bin" / "chromium", fs::perms::owner_all);

        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            bool keep = true;
            for (std::string_view drop :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "SKEINFOLD_", "HOME=", "XDG_", "PATH="})
                keep = keep && !entry.starts_with(drop);
            if (keep) env_.emplace_back(entry);
        }
        env_.push_back("HOME=" + (dir_ / "home").string());
        const char* path = std::getenv("PATH");
        env_.push_back("PATH=" + (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

    void TearDown() override {
        progress("cleaning up");
        server_.kill();
        windowManager_.kill();
        display_.kill();  // the browser ends with its display
        if (HasFailure() && !dir_.empty()) {
            std::printf("kept for a look: %s\n", dir_.c_str());
        } else if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // Starts Xvfb on a free display number, through the script that makes it start
    // reliably beside other displays and reports the number once the display answers.
    void startDisplay() {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        display_ = spawn(
            {std::string(SKEIN_SOURCE_DIR) + "/scripts/xvfb-display.sh", "-screen", "0", "1600x1000x24"},
            "xvfb.log", report[1]);
        ::close(report[1]);
        // One that hangs on the way must not hold the test for ever (the script tries a few
        // times, each within 50 seconds).
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        pollfd ready{report[0], POLLIN, 0};
        char c = 0;
        while (c != '\n' && std::chrono::steady_clock::now() < deadline && ::poll(&ready, 1, 1000) >= 0) {
            if (!(ready.revents & (POLLIN | POLLHUP))) continue;
            if (::read(report[0], &c, 1) != 1) break;
            if (c != '\n') number += c;
        }
        ::close(report[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << readFile(dir_ / "xvfb.log");
        displayName_ = ":" + number;
        env_.push_back("DISPLAY=" + displayName_);
        progress("display " + displayName_ + " is up");
    }
    // Started once the display answers; started again should it end on the way.
    void startWindowManager() {
        windowManager_ = spawn({"openbox"}, "openbox.log");
        int starts = 1;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (windowManager_.ended() && starts++ < 3)
                    windowManager_ = spawn({"openbox"}, "openbox.log");
                return wmctrl("-m >/dev/null 2>&1") == 0;
            },
            60s))
            << "openbox did not start: " << readFile(dir_ / "openbox.log");
        progress("the window manager runs");
    }
    void startDesktop() {
        ASSERT_NO_FATAL_FAILURE(startDisplay());
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }

    // Starts a program with its output in a file of the test folder; `reportFd`, when given,
    // becomes its file descriptor 3.
    Child spawn(const std::vector<std::string>& args, const std::string& output, int reportFd = -1) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (dir_ / output).string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
        Child child;
        EXPECT_EQ(posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0)
            << args[0];
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    // Runs wmctrl on the test's display; a display that stops answering ends it after a while
    // instead of holding the test.
    int wmctrl(const std::string& arguments) const {
        return std::system(("timeout 10 env DISPLAY=" + displayName_ + " wmctrl " + arguments).c_str());
    }

    // The managed windows: id, the class part of WM_CLASS, and the title.
    std::vector<ListedWindow> windows() {
        const fs::path list = dir_ / "windows.txt";
        wmctrl("-lx > '" + list.string() + "' 2>/dev/null");
        std::vector<ListedWindow> found;
        std::istringstream in(readFile(list));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            ListedWindow w;
            std::string desktop, wmClass, host;
            fields >> w.id >> desktop >> wmClass >> host;
            std::getline(fields, w.title);
            w.title.erase(0, w.title.find_first_not_of(' '));
            w.className = wmClass.substr(wmClass.rfind('.') + 1);
            found.push_back(w);
        }
        return found;
    }
    std::vector<ListedWindow> appWindows() {
        std::vector<ListedWindow> app;
        for (auto& w : windows())
            if (w.className == "Skeinfold" && w.title == "Skeinfold") app.push_back(w);
        return app;
    }
    void close(const ListedWindow& w) { ASSERT_EQ(wmctrl("-i -c " + w.id), 0); }

    Child startProgram(std::vector<std::string> args, const std::string& output) {
        progress("starting the program, output in " + output);
        args.insert(args.begin(), (dir_ / "app" / "skeinfold").string());
        return spawn(args, output);
    }
    std::string log() const { return readFile(dir_ / "app" / "App Files" / "server.log"); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t count(const std::string& text) const {
        const std::string all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    static std::optional<int> get(const std::string& target) {
        http::ClientRequest req;
        req.port = 8417;
        req.target = target;
        req.timeout = 2s;
        auto answer = http::fetch(req);
        if (!answer) return std::nullopt;
        return answer->status;
    }
    static bool serving() { return get("/api/token") == 200; }

    fs::path dir_;
    std::vector<std::string> env_;
    std::string displayName_;
    Child display_, windowManager_, server_;
};

// Sends a heartbeat every 3 seconds, as an open page in an ordinary browser tab does.
class Tab {
  public:
    Tab()
        : thread_([this] {
              while (!stop_) {
                  beat();
                  for (int i = 0; i < 30 && !stop_; ++i) std::this_thread::sleep_for(100ms);
              }
          }) {}
    ~Tab() {
        stop_ = true;
        thread_.join();
    }

  private:
    static void beat() {
        http::ClientRequest req;
        req.port = 8417;
        req.target = "/api/alive?id=ordinary-tab";
        req.timeout = 2s;
        (void)http::fetch(req);
    }
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST_F(Desktop, ClosingTheWindowStopsTheServer) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    server_ = startProgram({"fg"}, "server.out");
    ASSERT_TRUE(waitUntil([&] { return appWindows().size() == 1; }, 120s))
        << log() << readFile(dir_ / "server.out");
    ASSERT_TRUE(waitUntil([&] { return logHas(" checked in"); }, 60s)) << log();
    ASSERT_TRUE(waitUntil(
        [&] { return logHas("Skeinfold window is open \u2014 the server stays up until it's closed"); }, 30s))
        << log();
    EXPECT_TRUE(logHas("window watch: following the application's windows on the desktop")) << log();

    const std::string launcher =
        readFile(dir_ / "home" / ".local" / "share" / "applications" / "skeinfold.desktop");
    EXPECT_NE(launcher.find("\nExec=\"" + (dir_ / "app" / "skeinfold").string() + "\"\n"), std::string::npos)
        << launcher;
    EXPECT_NE(launcher.find("\nStartupWMClass=Skeinfold\n"), std::string::npos) << launcher;

    close(appWindows().at(0));
    EXPECT_EQ(server_.finish(20s), 0) << log();
    EXPECT_TRUE(logHas("stopping: the Skeinfold window was closed")) << log();
    EXPECT_EQ(count(" said goodbye (0 still open)"), 1u) << log();
}

TEST_F(Desktop, ADesktopThatEndsStopsTheServerGently) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    server_ = startProgram({"fg"}, "server.out");
    ASSERT_TRUE(
        waitUntil([&] { return appWindows().size() == 1 && logHas("Skeinfold window is open"); }, 120s))
        << log();
    // The display server goes, and the browser with it: no crash, but the normal stop once
    // the page's last heartbeat has run out.
    progress("the window is open; ending the desktop");
    windowManager_.kill();
    display_.kill();
    progress("the desktop has ended");
    EXPECT_EQ(server_.finish(90s), 0) << log() << readFile(dir_ / "server.out");
    EXPECT_TRUE(logHas("window watch: this desktop's windows cannot be listed")) << log();
    EXPECT_TRUE(logHas("stopping: the Skeinfold window was closed")) << log();
}

TEST_F(Desktop, TwoWindowsAndATabKeepTheServerUp) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    server_ = startProgram({"fg"}, "server.out");
    ASSERT_TRUE(waitUntil([&] { return appWindows().size() == 1 && logHas(" checked in"); }, 120s)) << log();

    // A second start hands over: the running server expects a window, and a second one opens.
    Child second = startProgram({}, "second.out");
    ASSERT_TRUE(waitUntil([&] { return appWindows().size() == 2; }, 120s)) << log();
    EXPECT_EQ(second.finish(60s), 0) << readFile(dir_ / "second.out");
    EXPECT_TRUE(logHas("a new window is opening")) << log();
    ASSERT_TRUE(waitUntil([&] { return count(" checked in") == 2; }, 60s)) << log();

    close(appWindows().at(0));
    ASSERT_TRUE(waitUntil([&] { return logHas(" said goodbye (1 still open)"); }, 30s)) << log();
    // Several watch checks pass with one window left: the server stays.
    std::this_thread::sleep_for(10s);
    EXPECT_TRUE(serving()) << log();

    {
        Tab tab;
        ASSERT_TRUE(waitUntil([&] { return logHas("window ordinary-tab checked in"); }, 30s)) << log();
        close(appWindows().at(0));
        ASSERT_TRUE(waitUntil([&] { return appWindows().empty(); }, 30s)) << log();
        // No app window at all now; the tab's heartbeats hold the server.
        std::this_thread::sleep_for(12s);
        EXPECT_TRUE(serving()) << log();
    }
    // The tab has gone quiet: 30 seconds after its last heartbeat the misses count again.
    EXPECT_EQ(server_.finish(90s), 0) << log();
    EXPECT_TRUE(logHas("stopping: the Skeinfold window was closed")) << log();
}

TEST_F(Desktop, WithoutADisplayTheHeartbeatsDecide) {
    env_.push_back("SKEINFOLD_NO_BROWSER=1");
    server_ = startProgram({"fg"}, "server.out");
    ASSERT_TRUE(waitUntil(serving, 30s)) << log();
    ASSERT_TRUE(
        waitUntil([&] { return logHas("window watch: this desktop's windows cannot be listed"); }, 30s))
        << log();
    // No page has checked in: nothing shows that a window was ever open, so the server waits.
    std::this_thread::sleep_for(10s);
    EXPECT_TRUE(serving()) << log();

    EXPECT_EQ(get("/api/alive?id=page"), 204);
    EXPECT_EQ(server_.finish(90s), 0) << log();
    EXPECT_TRUE(logHas("stopping: the Skeinfold window was closed")) << log();
}

TEST_F(Desktop, ListsTheBrowsersWindowsTopFirst) {
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ::setenv("DISPLAY", displayName_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    Display* d = XOpenDisplay(displayName_.c_str());
    ASSERT_NE(d, nullptr);
    auto make = [&](const char* className, const char* utf8Title, const char* latin1Title, bool popup) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = popup;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        std::string instance = "test", cls = className;
        XClassHint hint{instance.data(), cls.data()};
        XSetClassHint(d, w, &hint);
        if (utf8Title)
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                            8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title),
                            static_cast<int>(std::strlen(utf8Title)));
        if (latin1Title) XStoreName(d, w, latin1Title);
        return w;
    };
    const Window notes = make("Chromium", "Notes \u2014 Skeinfold", nullptr, false);
    const Window cafe = make("Google-chrome", nullptr, "Caf\xe9", false);  // Latin-1 in the classic name
    const Window foreign = make("firefox", "Skeinfold", nullptr, false);
    const Window popup = make("Chromium", "menu", nullptr, true);
    make("Skeinfold", "never shown", nullptr, false);
    const Window app = make("Skeinfold", "Skeinfold", nullptr, false);
    for (Window w : {notes, cafe, foreign, popup, app}) XMapWindow(d, w);  // each maps on top
    XSync(d, False);
    auto titles = [] {
        std::vector<std::string> found;
        if (auto list = platform::listBrowserWindows())
            for (const auto& w : *list) found.push_back(w.title);
        return found;
    };
    using Titles = std::vector<std::string>;
    EXPECT_EQ(titles(), (Titles{"Skeinfold", "Caf\u00e9", "Notes \u2014 Skeinfold"}))
        << "without a window manager";

    // With a window manager its stacking order counts, and a minimised window stays listed.
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    XRaiseWindow(d, notes);
    XSync(d, False);
    EXPECT_TRUE(waitUntil(
        [&] {
            return titles() == Titles{"Notes \u2014 Skeinfold", "Skeinfold", "Caf\u00e9"};
        },
        30s))
        << ::testing::PrintToString(titles());
    XIconifyWindow(d, app, DefaultScreen(d));
    XWithdrawWindow(d, cafe, DefaultScreen(d));
    XSync(d, False);
    auto minimised = [&] {
        const Atom wmState = XInternAtom(d, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool iconic = XGetWindowProperty(d, app, wmState, 0, 2, False, wmState, &type, &format, &count,
                                               &after, &data) == Success &&
                            data && count > 0 &&
                            reinterpret_cast<const unsigned long*>(data)[0] == IconicState;
        if (data) XFree(data);
        return iconic;
    };
    ASSERT_TRUE(waitUntil(minimised, 30s)) << "the window manager did not minimise the window";
    EXPECT_TRUE(waitUntil(
        [&] {
            return titles() == Titles{"Notes \u2014 Skeinfold", "Skeinfold"};
        },
        30s))
        << ::testing::PrintToString(titles());
    XCloseDisplay(d);
}

}  // namespace
