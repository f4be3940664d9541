#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

std::unexpected<Error> systemError(int code) {
    return makeError(std::strerror(code));
}

std::vector<char*> argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> list;
    list.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) list.push_back(const_cast<char*>(a.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

Result<std::filesystem::path> executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return makeError(ec.message());
    return path;
}

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return makeError(ec.message());
    return resolved;
}

int processId() {
    return static_cast<int>(::getpid());
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool processRunning(int pid) {
    // Signal 0 only asks whether the process exists; EPERM means it does, owned by another user.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool needsDetach() {
    return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO);
}

Status startDetached(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("SKEINFOLD_BACKGROUND=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the terminal's hang-up and job control no longer reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    const std::string program = executable.string();
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, program.c_str(), &actions, &attr, argv(program, args).data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return systemError(rc);
    return {};
}

bool runAndWait(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv(program, args).data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool onSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace platform

namespace platform {

void sendCrashReportsTo(std::FILE* file) {
    ::dup2(::fileno(file), STDERR_FILENO);
}

}  // namespace platform
