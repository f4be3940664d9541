// The update endpoints against local download servers: plain HTTP through the program's
// own server, HTTPS through openssl with a certificate made for the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "../app/app_server.h"
#include "http/router.h"
#include "update/fetch.h"
#include "update/handler.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOldPage = "<!doctype html><title>Skeinfold</title><span id=\"app-version\">1.79</span>";

std::string page(const std::string& version, std::size_t wordAt = 20) {
    std::string html = "<!doctype html>" + std::string(wordAt > 15 ? wordAt - 15 : 0, ' ') + "Skeinfold";
    return html + "<span id=\"app-version\">" + version + "</span>";
}

std::string installer(std::size_t size, std::string_view start = "MZ") {
    std::string bytes(size, '\0');
    bytes.replace(0, start.size(), start);
    return bytes;
}

// Serves fixed answers by path; "/moved/..." redirects to the same path without "/moved".
class Downloads {
  public:
    Downloads() {
        auto listener = http::Listener::bind("127.0.0.1", 0);
        port = listener->port();
        server_ = std::make_unique<http::Server>(
            [this](http::Request& req, http::Response& res) { answer(req, res); });
        serving_ =
            std::thread([this, l = std::move(*listener)]() mutable { (void)server_->serve(std::move(l)); });
    }
    ~Downloads() {
        server_->shutdown(500ms);
        serving_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::map<std::string, std::string> files;
    std::map<std::string, fs::path> bigFiles;
    std::map<std::string, std::string> seenHeaders;
    std::uint16_t port = 0;

  private:
    void answer(http::Request& req, http::Response& res) {
        for (const char* h : {"User-Agent", "Accept", "Cache-Control"})
            if (auto v = req.header(h)) seenHeaders[h] = std::string(*v);
        if (req.path().starts_with("/moved/")) return http::redirect(res, req.path().substr(6), 302);
        if (auto big = bigFiles.find(req.path()); big != bigFiles.end())
            return res.sendFile(big->second, 0, fs::file_size(big->second));
        auto file = files.find(req.path());
        if (file == files.end()) {
            res.setStatus(404);
            res.write("404 page not found\n");
            return;
        }
        res.setStatus(200);
        res.write(file->second);
    }
    std::unique_ptr<http::Server> server_;
    std::thread serving_;
};

// Answers every connection with the same bytes and closes it: a body whose length the
// answer does not declare ends with the connection.
class RawAnswers {
  public:
    explicit RawAnswers(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::string request;
                char buffer[1024];
                ssize_t n;
                while (request.find("\r\n\r\n") == std::string::npos &&
                       (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                    request.append(buffer, static_cast<std::size_t>(n));
                (void)::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~RawAnswers() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::uint16_t port = 0;

  private:
    std::string answer_;
    int fd_ = -1;
    std::thread thread_;
};

class UpdateApi : public ::testing::Test {
  protected:
    void SetUp() override {
        update::setDownloadSettings({});
        useBase(downloads.base());
    }
    void TearDown() override {
        ::unsetenv("SKEINFOLD_UPDATE_URL");
        update::setDownloadSettings({});
    }
    void useBase(const std::string& base) { ::setenv("SKEINFOLD_UPDATE_URL", base.c_str(), 1); }
    std::string currentPage() const { return readFile(server.dir.path() / "App Files" / "Skeinfold.html"); }

    Downloads downloads;
    AppServer server;
};

const std::vector<std::pair<std::string, std::string>> kForeign = {{"Origin", "http://example.com"}};

TEST_F(UpdateApi, VersionQueryAnswersThePublishedVersions) {
    struct Case {
        std::string file;
        int status;
        std::string body;
    };
    const std::string latest = R"({"exe":"","latest":"1.80","serverVersion":"1.79"})";
    const Case cases[] = {
        {"1.80\n", 200, latest},
        {"HTML = 1.80\nProgram: 1.79b\n", 200, R"({"exe":"1.79b","latest":"1.80","serverVersion":"1.79"})"},
        // Only the first 256 bytes count: the program line after them is never read.
        {"app=1.80\n" + std::string(250, '#') + "\nexe=9.0\n", 200, latest},
        {"exe=2.0\n# app=1.80\n", 424, R"({"error":"version.txt has no html= version"})"},
    };
    for (const Case& c : cases) {
        downloads.files["/version.txt"] = c.file;
        auto answer = server.get("/api/update");
        EXPECT_EQ(answer.status, c.status) << c.file;
        EXPECT_EQ(answer.body, c.body) << c.file;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(downloads.seenHeaders["User-Agent"],
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 "
              "Safari/537.36 Skeinfold/1.79");
    EXPECT_EQ(downloads.seenHeaders["Accept"], "text/html,text/plain,*/*");
    EXPECT_EQ(downloads.seenHeaders["Cache-Control"], "no-cache");
}

TEST_F(UpdateApi, BaseAddressLosesTrailingSlashesAndRedirectsAreFollowed) {
    downloads.files["/version.txt"] = "1.80";
    for (const std::string& base : {downloads.base() + "///", downloads.base() + "/moved/"}) {
        useBase(base);
        auto answer = server.get("/api/update");
        EXPECT_EQ(answer.status, 200) << base;
        EXPECT_EQ(answer.body, R"({"exe":"","latest":"1.80","serverVersion":"1.79"})") << base;
    }
}

TEST_F(UpdateApi, DownloadFailuresAreAnswered424WithTheirText) {
    // A server that takes the connection and never answers.
    auto silent = http::Listener::bind("127.0.0.1", 0);
    const std::string silentBase = "http://127.0.0.1:" + std::to_string(silent->port());
    std::uint16_t closedPort;
    {
        auto closed = http::Listener::bind("127.0.0.1", 0);
        closedPort = closed->port();
    }
    const std::string closedBase = "http://127.0.0.1:" + std::to_string(closedPort);
    update::DownloadSettings quick;
    quick.timeout = 300ms;
    update::setDownloadSettings(quick);
    const std::pair<std::string, std::string> cases[] = {
        {downloads.base(), downloads.base() + "/version.txt answered 404 Not Found"},
        {silentBase, "couldn't reach " + silentBase + "/version.txt"},
        {closedBase, "couldn't reach " + closedBase + "/version.txt"},
    };
    for (const auto& [base, error] : cases) {
        useBase(base);
        auto answer = server.get("/api/update");
        EXPECT_EQ(answer.status, 424) << base;
        EXPECT_EQ(answer.body, R"({"error":")" + error + "\"}") << base;
    }
}

TEST_F(UpdateApi, PageUpdateReplacesThePageAndKeepsThePreviousOne) {
    downloads.files["/Skeinfold.html"] = page("1.80");
    auto answer = server.fetch("POST", "/api/update");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"file":"App Files/Skeinfold.html","ok":"true","version":"1.80"})");
    EXPECT_EQ(currentPage(), page("1.80"));
    EXPECT_EQ(readFile(server.dir.path() / "App Files" / "Skeinfold.previous.html"), kOldPage);
    // The file server serves the new page from the next request on.
    EXPECT_EQ(server.get("/App%20Files/Skeinfold.html").body, page("1.80"));
}

TEST_F(UpdateApi, PageUpdateRefusesWhatIsNotAPageAndChangesNothing) {
    const std::string notAPage = R"({"error":"the download isn't a Skeinfold page — nothing was changed"})";
    struct Case {
        std::string name;
        std::string download;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"product word ends at byte 4096", page("1.80", 4087), 200, ""},
        {"product word ends after byte 4096", page("1.80", 4088), 424, notAPage},
        {"no version element", "<!doctype html><title>Skeinfold</title>", 424, notAPage},
        {"empty version element", "Skeinfold<span id=\"app-version\"></span>", 424, notAPage},
    };
    for (const Case& c : cases) {
        server.dir.write("App Files/Skeinfold.html", kOldPage);
        downloads.files["/Skeinfold.html"] = c.download;
        auto answer = server.fetch("POST", "/api/update");
        EXPECT_EQ(answer.status, c.status) << c.name;
        if (c.status != 200) {
            EXPECT_EQ(answer.body, c.body) << c.name;
            EXPECT_EQ(currentPage(), kOldPage) << c.name;
        }
    }
    downloads.files.erase("/Skeinfold.html");
    auto missing = server.fetch("POST", "/api/update");
    EXPECT_EQ(missing.status, 424);
    EXPECT_EQ(missing.body, R"({"error":")" + downloads.base() + "/Skeinfold.html answered 404 Not Found\"}");
    EXPECT_EQ(server.fetch("DELETE", "/api/update").body, R"({"error":"use GET or POST"})");
}

TEST_F(UpdateApi, DownloadsOverTheLimitAreRefused) {
    // A sparse file: the download declares its length and is refused without being read.
    const fs::path big = server.dir.path() / "big";
    {
        std::ofstream out(big, std::ios::binary);
        out << "Skeinfold<span id=\"app-version\">9</span>";
    }
    fs::resize_file(big, update::kPageLimit + 1);
    downloads.bigFiles["/Skeinfold.html"] = big;
    auto answer = server.fetch("POST", "/api/update");
    EXPECT_EQ(answer.status, 424);
    EXPECT_EQ(answer.body, R"({"error":")" + downloads.base() + "/Skeinfold.html is larger than " +
                               std::to_string(update::kPageLimit) + " bytes\"}");
    EXPECT_EQ(currentPage(), kOldPage);

    // Without a declared length, only the limit is kept: then refused, or cut for the
    // version file.
    RawAnswers undeclared("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\napp=1.80\nexe=2.0\n");
    auto refused = update::fetchURL(undeclared.base() + "/Skeinfold.html", 10, update::OverLimit::refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, undeclared.base() + "/Skeinfold.html is larger than 10 bytes");
    auto kept = update::fetchURL(undeclared.base() + "/version.txt", 10, update::OverLimit::cut);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, "app=1.80\ne");
}

// The installer goes to a temporary folder of the test's own.
class UpdateExe : public UpdateApi {
  protected:
    void SetUp() override {
        UpdateApi::SetUp();
        const char* old = std::getenv("TMPDIR");
        oldTemp_ = old ? old : "";
        ::setenv("TMPDIR", temp.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTemp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", oldTemp_.c_str(), 1);
        UpdateApi::TearDown();
    }
    std::vector<fs::path> savedInstallers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp.path())) found.push_back(entry.path());
        return found;
    }
    TempDir temp;

  private:
    std::string oldTemp_;
};

TEST_F(UpdateExe, MethodAndOriginRules) {
    EXPECT_EQ(server.get("/api/update-exe", kForeign).status, 405);
    EXPECT_EQ(server.get("/api/update-exe").body, R"({"error":"use POST"})");
    auto foreign = server.fetch("POST", "/api/update-exe", kForeign);
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, R"({"error":"the program can only be updated from the computer it runs on"})");
}

TEST_F(UpdateExe, OnlyAWindowsInstallerOfTheMinimumSizeIsSaved) {
    const std::string notInstaller =
        R"({"error":"the download isn't a Windows installer — nothing was changed"})";
    for (const std::string& download : {installer(102399), installer(102400, "PK"), std::string("MZ")}) {
        downloads.files["/Skeinfold-Setup.exe"] = download;
        auto answer = server.fetch("POST", "/api/update-exe");
        EXPECT_EQ(answer.status, 424) << download.size();
        EXPECT_EQ(answer.body, notInstaller);
    }
    EXPECT_TRUE(savedInstallers().empty());

    const fs::path big = server.dir.path() / "big.exe";
    std::ofstream(big, std::ios::binary) << "MZ";
    fs::resize_file(big, update::kInstallerLimit + 1);
    downloads.bigFiles["/Skeinfold-Setup.exe"] = big;
    auto tooLarge = server.fetch("POST", "/api/update-exe");
    EXPECT_EQ(tooLarge.status, 424);
    EXPECT_EQ(tooLarge.body,
              R"({"error":")" + downloads.base() + "/Skeinfold-Setup.exe is larger than 209715200 bytes\"}");
    downloads.bigFiles.clear();
    EXPECT_TRUE(savedInstallers().empty());

    // Saved with 0755 under the time-stamped name; this system never runs it.
    downloads.files["/Skeinfold-Setup.exe"] = installer(102400);
    auto answer = server.fetch("POST", "/api/update-exe");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(
        answer.body,
        R"({"error":"couldn't start the installer: a Windows installer can't be checked or run on this system"})");
    auto saved = savedInstallers();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].filename().string().starts_with("Skeinfold-Setup-"));
    EXPECT_EQ(saved[0].extension(), ".exe");
    EXPECT_EQ(readFile(saved[0]), installer(102400));
    EXPECT_EQ(fs::status(saved[0]).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST_F(UpdateExe, APreparedFileUnderThePredictableNameIsNeverFollowed) {
    // Links under every name the next seconds can give, pointing at a file of the "attacker".
    const fs::path target = temp.path() / "target";
    std::ofstream(target) << "untouched";
    const auto now = static_cast<long long>(std::time(nullptr));
    for (long long t = now; t < now + 30; ++t)
        fs::create_symlink(target, temp.path() / ("Skeinfold-Setup-" + std::to_string(t) + ".exe"));
    downloads.files["/Skeinfold-Setup.exe"] = installer(102400);
    auto answer = server.fetch("POST", "/api/update-exe");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"error":"couldn't save the installer"})");
    EXPECT_EQ(readFile(target), "untouched");
}

// An HTTPS download server: openssl's s_server serving a folder of whole answers (status
// line, headers and body), with a certificate for 127.0.0.1 made for this test.
class HttpsDownloads {
  public:
    HttpsDownloads() {
        const auto cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
        ok = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                  "subjectAltName=IP:127.0.0.1"});
        if (!ok) return;
        {
            auto free = http::Listener::bind("127.0.0.1", 0);
            port = free->port();
        }
        pid = spawn({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                     cert, "-key", key, "-HTTP"});
        // Ready once it takes connections.
        for (int i = 0; i < 200 && pid > 0; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return;
            std::this_thread::sleep_for(50ms);
        }
        ok = false;
    }
    ~HttpsDownloads() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    std::string certificate() const { return (dir.path() / "cert.pem").string(); }
    void serve(const std::string& name, const std::string& body) const {
        dir.write(name, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
    }
    void redirect(const std::string& name, const std::string& location) const {
        dir.write(name, "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n");
    }

    TempDir dir;
    bool ok = false;
    std::uint16_t port = 0;
    pid_t pid = -1;

  private:
    pid_t spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    bool run(const std::vector<std::string>& args) {
        const pid_t child = spawn(args);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
};

TEST_F(UpdateApi, HttpsCertificatesAreVerifiedAndRedirectsStayOnHttps) {
    HttpsDownloads https;
    if (!https.ok) GTEST_SKIP() << "openssl is not available";
    https.serve("version.txt", "app=1.81\n");
    https.redirect("secure/version.txt", https.base() + "/version.txt");
    https.redirect("plain/version.txt", downloads.base() + "/version.txt");
    downloads.files["/version.txt"] = "app=6.66\n";
    useBase(https.base());

    auto untrusted = server.get("/api/update");
    EXPECT_EQ(untrusted.status, 424);
    EXPECT_EQ(untrusted.body, R"({"error":"couldn't reach )" + https.base() + "/version.txt\"}");

    update::DownloadSettings trusting;
    trusting.extraCertificates = https.certificate();
    update::setDownloadSettings(trusting);
    const std::pair<std::string, std::string> cases[] = {
        {https.base(), R"({"exe":"","latest":"1.81","serverVersion":"1.79"})"},
        {https.base() + "/secure", R"({"exe":"","latest":"1.81","serverVersion":"1.79"})"},
        {https.base() + "/plain", R"({"error":"couldn't reach )" + https.base() + "/plain/version.txt\"}"},
    };
    for (const auto& [base, body] : cases) {
        useBase(base);
        EXPECT_EQ(server.get("/api/update").body, body) << base;
    }
}

}  // namespace
