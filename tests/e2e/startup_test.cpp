// The real executable, started as a user would, on the fixed ports of a private network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/api.h"
#include "http/client.h"
#include "http/router.h"
#include "http/server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the built program in a folder of its own, as a user would install it.
class Installation {
  public:
    Installation() {
        std::string pattern = (fs::temp_directory_path() / "skein-e2e-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::copy_file(fs::path(SKEIN_BINARY_DIR) / "skeinfold", dir_ / "skeinfold");
        fs::create_directories(dir_ / "App Files");
        fs::copy_file(fs::path(SKEIN_BINARY_DIR) / "App Files" / "Skeinfold.html",
                      dir_ / "App Files" / "Skeinfold.html");
    }
    ~Installation() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    std::string log() const { return readFile(dir_ / "App Files" / "server.log"); }

  private:
    fs::path dir_;
};

struct Process {
    pid_t pid = -1;
    int output = -1;

    // Waits for the end and gives back the exit code and everything printed.
    std::pair<int, std::string> finish(std::chrono::seconds limit = 30s) {
        std::string text;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(output, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return {-1, text + "[killed: took too long]"};
            }
            std::this_thread::sleep_for(20ms);
        }
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(output, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(output);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }
};

// Starts `program args…` with standard output and error in one pipe. With `viaTerminal`
// it runs under a pseudo-terminal, as when typed into a console.
Process start(const fs::path& program, std::vector<std::string> args, bool viaTerminal = false) {
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (viaTerminal) {
        std::string command = "'" + program.string() + "'";
        for (const auto& a : args) command += " " + a;
        argv = {"script", "-qec", command, "/dev/null"};
    }
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("SKEINFOLD_") && !std::string_view(*e).starts_with("DISPLAY="))
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Process process;
    EXPECT_EQ(posix_spawnp(&process.pid, raw[0], &actions, nullptr, raw.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    process.output = pipeFds[0];
    return process;
}

std::optional<http::ClientResponse> request(const std::string& method, std::uint16_t port,
                                            const std::string& target) {
    http::ClientRequest req;
    req.method = method;
    req.port = port;
    req.target = target;
    req.timeout = 2s;
    auto answer = http::fetch(req);
    if (!answer) return std::nullopt;
    return *answer;
}

// Waits until the port answers /api/token (with this build's version) or, when `present`
// is false, until nothing answers.
bool waitForToken(std::uint16_t port, bool present, std::chrono::seconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto token = request("GET", port, "/api/token");
        const bool ours = token && token->body.find("\"serverVersion\":\"1.79\"") != std::string::npos;
        if (present ? ours : !token) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A stand-in server on a fixed port that answers as the handler says.
class FakeServer {
  public:
    FakeServer(std::uint16_t port, http::Handler handler) : server_(std::move(handler)) {
        auto listener = http::Listener::bind("127.0.0.1", port);
        if (!listener) throw std::runtime_error(listener.error().message);
        thread_ =
            std::thread([this, l = std::move(*listener)]() mutable { (void)server_.serve(std::move(l)); });
    }
    ~FakeServer() { stop(); }
    void stop() {
        server_.shutdown(0ms);
        if (thread_.joinable()) thread_.join();
    }

  private:
    http::Server server_;
    std::thread thread_;
};

// A server of this program of another version (or none), that stops when asked.
http::Handler olderServer(std::atomic<int>& stopRequests, int shutdownStatus, const char* token) {
    return [&stopRequests, shutdownStatus, token](http::Request& req, http::Response& res) {
        if (req.path() == "/api/token") return res.write(token);
        if (req.path() == "/api/shutdown" && req.method() == "POST") {
            ++stopRequests;
            if (shutdownStatus != 200) return core::jsonError(res, shutdownStatus, "broken");
            return core::writeOk(res);
        }
        res.setStatus(404);
    };
}

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* why = std::getenv("SKEIN_E2E_SKIP")) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (server_.pid > 0) {
            ::kill(server_.pid, SIGKILL);
            server_.finish();
        }
    }
    // Starts the program in the foreground without a window and waits until it serves.
    std::string serve(Installation& inst) {
        server_ = start(inst.dir() / "skeinfold", {"fg", "server"});
        EXPECT_TRUE(waitForToken(8417, true));
        std::this_thread::sleep_for(100ms);
        char buffer[4096];
        const ssize_t n = ::read(server_.output, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }
    std::pair<int, std::string> stopServer() {
        auto result = server_.finish();
        server_.pid = -1;
        return result;
    }
    Process server_;
};

TEST_F(Startup, ServesInTheForegroundAndStopsOnRequest) {
    Installation inst;
    const std::string printed = serve(inst);
    EXPECT_NE(printed.find("Skeinfold is running at http://localhost:8417/App%20Files/Skeinfold.html\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Notebooks folder: " + (inst.dir() / "Notebooks").string() + "\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Press Ctrl+C to stop.\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(inst.dir() / "Notebooks"));
    EXPECT_NE(readFile(inst.dir() / "App Files" / "jotwick.config").find("password="), std::string::npos);

    auto page = request("GET", 8417, "/App%20Files/Skeinfold.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // A second start of the same version without a window hands over and ends at once.
    Installation second;
    auto [handOverCode, handOverText] = start(second.dir() / "skeinfold", {"server"}).finish(10s);
    EXPECT_EQ(handOverCode, 0) << handOverText;
    EXPECT_TRUE(request("GET", 8417, "/api/token"));

    Installation third;
    auto [stopCode, stopText] = start(third.dir() / "skeinfold", {"--stop"}).finish();
    EXPECT_EQ(stopCode, 0);
    EXPECT_EQ(stopText, "Skeinfold server stopped.\n");
    EXPECT_FALSE(fs::exists(third.dir() / "Notebooks"));  // stop creates nothing
    auto [serverCode, serverText] = stopServer();
    EXPECT_EQ(serverCode, 0) << serverText;
    const std::string log = inst.log();
    for (const char* line :
         {"Skeinfold server 1.79 starting (pid ", "app page: Skeinfold.html (version [1 79])",
          "Skeinfold server running at http://localhost:8417/App%20Files/Skeinfold.html (notebooks: ",
          "stopping: asked to stop\n", " stopping\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(Startup, StopWithoutAServerFails) {
    Installation inst;
    auto [code, text] = start(inst.dir() / "skeinfold", {"stop"}).finish();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text, "no Skeinfold server is running\n");
}

TEST_F(Startup, StopReportsARefusal) {
    std::atomic<int> stops{0};
    FakeServer fake(
        8417, olderServer(stops, 500, R"({"serverMode":true,"app":"Skeinfold","serverVersion":"1.79"})"));
    Installation inst;
    auto [code, text] = start(inst.dir() / "skeinfold", {"stop"}).finish();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text, "server answered 500 Internal Server Error\n");
    EXPECT_EQ(stops, 1);
}

TEST_F(Startup, PortHeldByAnotherProgramEndsWithTheMessage) {
    FakeServer fake(8417,
                    [](http::Request&, http::Response& res) { res.write("<html>someone else</html>"); });
    Installation inst;
    auto [code, text] = start(inst.dir() / "skeinfold", {"fg", "server"}).finish();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(
        text,
        "ERROR: Port 8417 is already in use by another program.\n\nClose it and start Skeinfold again.\n");
    EXPECT_NE(inst.log().find("ERROR: Port 8417 is already in use"), std::string::npos);
}

TEST_F(Startup, ReplacesAnOlderServerAndStopsTheOldPort) {
    std::atomic<int> stops{0}, oldPortStops{0};
    auto old = std::make_unique<FakeServer>(
        8417, olderServer(stops, 200, R"({"serverMode":true,"page":"App Files/Skeinfold.html"})"));
    FakeServer oldPort(8001, olderServer(oldPortStops, 200, R"({"serverMode":true,"app":"Skeinfold"})"));
    // The older server leaves the port once it has been asked to stop.
    std::thread leave([&] {
        while (stops == 0) std::this_thread::sleep_for(10ms);
        old->stop();
    });
    Installation inst;
    serve(inst);
    leave.join();
    auto token = request("GET", 8417, "/api/token");
    ASSERT_TRUE(token);
    EXPECT_NE(token->body.find("\"serverVersion\":\"1.79\""), std::string::npos);
    EXPECT_GE(oldPortStops, 1);
    const std::string log = inst.log();
    EXPECT_NE(log.find("replacing running Skeinfold server (version old)"), std::string::npos) << log;
    EXPECT_NE(log.find("stopping the older Skeinfold server on port 8001"), std::string::npos) << log;
    // The older server still holds the old port, so the browser data waits for another start.
    EXPECT_NE(
        log.find("port 8001 is busy (Jotwick?) — your browser settings will be brought over another time"),
        std::string::npos)
        << log;
    EXPECT_TRUE(request("POST", 8417, "/api/shutdown"));
    EXPECT_EQ(stopServer().first, 0);
}

TEST_F(Startup, LeavesTheTerminalAndKeepsServing) {
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "needs script(1) for a terminal";
    Installation inst;
    auto [code, text] = start(inst.dir() / "skeinfold", {"server"}, true).finish(20s);
    EXPECT_EQ(code, 0) << text;
    EXPECT_TRUE(waitForToken(8417, true)) << "the detached copy does not serve";
    EXPECT_TRUE(request("POST", 8417, "/api/shutdown"));
    EXPECT_TRUE(waitForToken(8417, false));
}

}  // namespace
