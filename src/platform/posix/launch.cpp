#include "platform/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/process.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> searchPath() {
    std::vector<std::string> dirs;
    const std::string path = environment("PATH");
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (auto dir = rest.substr(0, colon); !dir.empty()) dirs.emplace_back(dir);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// The program's path: as given when it names a folder, else the first executable of
// that name on the search path.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    for (const auto& dir : searchPath()) {
        const std::string candidate = dir + "/" + program;
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec)) return candidate;
    }
    return "";
}

}  // namespace

std::vector<fs::path> appBrowserCandidates() {
    std::vector<fs::path> found;
    const auto dirs = searchPath();
    for (const char* name :
         {"microsoft-edge", "google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        for (const auto& dir : dirs) {
            std::error_code ec;
            const fs::path candidate = fs::path(dir) / name;
            if (fs::exists(candidate, ec)) found.push_back(candidate);
        }
    }
    return found;
}

std::vector<std::string> appWindowExtraArgs() {
    // X11 reads the window class when the window is mapped; the browser sets it from this.
    return {"--class=Skeinfold"};
}

std::vector<fs::path> plainBrowserCandidates() {
    return {};
}

std::vector<std::string> defaultBrowserCommand(const std::string& address) {
    return {"xdg-open", address};
}

fs::path userConfigDir() {
    if (auto config = environment("XDG_CONFIG_HOME"); !config.empty()) return config;
    if (auto home = environment("HOME"); !home.empty()) return fs::path(home) / ".config";
    return {};
}

Status startProgram(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = resolveProgram(program);
    if (path.empty()) return makeError(program + ": not found");
    // Everything the children use is prepared here: after fork only plain system calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return makeError(std::strerror(errno));
    // Two forks: the program becomes a child of init, so it never lingers as a zombie of
    // this long-running process, and this process never waits for it.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return makeError(std::strerror(err));
    }
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
            if (null > 2) ::close(null);
            ::execve(path.c_str(), argv.data(), environ);
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return makeError(program + ": could not start");
    if (n == static_cast<ssize_t>(sizeof err)) return makeError(program + ": " + std::strerror(err));
    return {};
}

}  // namespace platform
