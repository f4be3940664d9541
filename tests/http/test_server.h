// The program's router served in-process on an ephemeral port, over a fresh folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "../core/temp_dir.h"
#include "app/routes.h"
#include "core/access.h"
#include "core/folders.h"
#include "http/client.h"
#include "http/server.h"

class TestServer {
  public:
    // `makeHandler` runs once the folders are set up; by default the program's router.
    // `options` shrink the server's limits so that tests run fast.
    explicit TestServer(
        std::function<http::Handler()> makeHandler = [] { return app::buildRouter().asHandler(); },
        http::ServerOptions options = {}) {
        core::setExeDir(dir.path());
        core::setAppPagePath("App Files/Skeinfold.html");
        core::setLanPassword("s3cret");
        dir.write("App Files/Skeinfold.html",
                  "<!doctype html><title>Skeinfold</title><span id=\"app-version\">1.79</span>");
        auto listener = http::Listener::bind("127.0.0.1", 0);
        port = listener->port();
        core::setServedPort(port);
        server = std::make_unique<http::Server>(makeHandler(), std::move(options));
        serving =
            std::thread([this, l = std::move(*listener)]() mutable { (void)server->serve(std::move(l)); });
    }
    ~TestServer() {
        server->shutdown(std::chrono::milliseconds(500));
        serving.join();
        core::setServedPort(8417);
    }

    // A request that counts as coming from this computer unless headers say otherwise.
    http::ClientResponse fetch(const std::string& method, const std::string& target,
                               std::vector<std::pair<std::string, std::string>> headers = {},
                               const std::string& body = "") {
        http::ClientRequest request;
        request.method = method;
        request.port = port;
        request.target = target;
        request.headers = std::move(headers);
        request.body = body;
        request.timeout = std::chrono::seconds(10);
        auto answer = http::fetch(request);
        if (!answer) throw std::runtime_error("request failed: " + answer.error().message);
        return *answer;
    }
    http::ClientResponse get(const std::string& target,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
        return fetch("GET", target, std::move(headers));
    }

    // A raw connection for what a well-behaved client never sends.
    int connectRaw() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return fd;
    }
    // Sends bytes on a raw connection and reads until the peer closes or `until` appears.
    static std::string exchangeRaw(int fd, const std::string& bytes, const std::string& until = "") {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (;;) {
            if (!until.empty() && answer.find(until) != std::string::npos) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        return answer;
    }

    TempDir dir;
    std::uint16_t port = 0;
    std::unique_ptr<http::Server> server;
    std::thread serving;
};
