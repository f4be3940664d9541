// Finding and starting the browser, with stand-in browsers on a search path of the test's own.
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "window/launch.h"
#include "window/presence.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
  public:
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skein-launch-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        env_.set("PATH", (dir_ / "a").string() + ":" + (dir_ / "b").string());
        env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
        env_.unset("SKEINFOLD_NO_BROWSER");
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in program that writes its arguments, one a line, to `<name>.args`.
    fs::path program(const std::string& folder, const std::string& name) {
        const fs::path file = dir_ / folder / name;
        std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record(name).string()
                            << ".tmp'\n/bin/mv '" << record(name).string() << ".tmp' '"
                            << record(name).string() << "'\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }
    fs::path record(const std::string& name) const { return dir_ / (name + ".args"); }

    // The arguments a stand-in was started with, once it has written them.
    std::vector<std::string> argsOf(const std::string& name) {
        for (int i = 0; i < 500 && !fs::exists(record(name)); ++i) std::this_thread::sleep_for(20ms);
        std::ifstream in(record(name));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
    ScopedEnv env_;
};

TEST_F(Launch, CandidatesFollowTheBrowserOrderThenTheSearchPath) {
    fs::create_directories(dir_ / "a" / "chromium");  // a folder of that name is no browser
    const fs::path chromium = program("b", "chromium");
    const fs::path chrome = program("b", "google-chrome");
    const fs::path edge = program("a", "microsoft-edge");
    const std::vector<fs::path> expected{edge, chrome, dir_ / "a" / "chromium", chromium};
    EXPECT_EQ(platform::appBrowserCandidates(), expected);
    EXPECT_EQ(window::findAppBrowser(), edge);
    fs::remove(edge);
    fs::remove(chrome);
    EXPECT_EQ(window::findAppBrowser(), chromium);
    fs::remove(chromium);
    EXPECT_EQ(window::findAppBrowser(), std::nullopt);
}

TEST_F(Launch, TheAppWindowGetsItsArgumentsAndTheSharedProfile) {
    program("b", "chromium-browser");
    window::openApp("http://localhost:8417/App%20Files/Skeinfold.html");
    const fs::path profile = dir_ / "config" / "Skeinfold" / "Window";
    const std::vector<std::string> expected{
        "--app=http://localhost:8417/App%20Files/Skeinfold.html?app=1",
        "--user-data-dir=" + profile.string(),
        "--window-size=1400,900",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate,msEdgeStartupBoost",
        "--class=Skeinfold",
    };
    EXPECT_EQ(argsOf("chromium-browser"), expected);
    EXPECT_TRUE(fs::is_directory(profile));
    EXPECT_TRUE(window::windowState().busy()) << "the window that is about to appear has its grace";
}

TEST_F(Launch, ProfileFolderFallsBackToHome) {
    env_.unset("XDG_CONFIG_HOME");
    env_.set("HOME", (dir_ / "home").string());
    EXPECT_EQ(window::windowProfileDir(), dir_ / "home" / ".config" / "Skeinfold" / "Window");
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / ".config" / "Skeinfold" / "Window"));
}

TEST_F(Launch, WithoutAnAppBrowserTheDefaultBrowserGetsThePlainAddress) {
    program("a", "xdg-open");
    window::openApp("http://localhost:8417/App%20Files/Skeinfold.html");
    EXPECT_EQ(argsOf("xdg-open"),
              std::vector<std::string>{"http://localhost:8417/App%20Files/Skeinfold.html"});
}

TEST_F(Launch, NoBrowserStartsNothing) {
    env_.set("SKEINFOLD_NO_BROWSER", "1");
    program("a", "chromium");
    program("a", "xdg-open");
    EXPECT_FALSE(window::openAppWindow("http://localhost:8417/"));
    window::openBrowser("http://localhost:8417/");
    // A start that went ahead would have been reported by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(record("chromium")));
    EXPECT_FALSE(fs::exists(record("xdg-open")));
}

TEST_F(Launch, AStartThatFailsIsReported) {
    const fs::path broken = dir_ / "a" / "chromium";
    std::ofstream(broken) << "not a program";
    ::chmod(broken.c_str(), 0755);
    EXPECT_FALSE(platform::startProgram(broken.string(), {}));
    EXPECT_FALSE(platform::startProgram("no-such-program-here", {}));
    EXPECT_FALSE(window::openAppWindow("http://localhost:8417/"));
}

}  // namespace
