// A handler served in-process on an ephemeral port of 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/client.h"
#include "http/server.h"
#include "raw_connection.h"

class TestServer {
  public:
    // `options` shrink the server's limits so that tests run fast.
    explicit TestServer(http::Handler handler, http::ServerOptions options = {}) {
        auto listener = http::Listener::bind("127.0.0.1", 0);
        port = listener->port();
        server = std::make_unique<http::Server>(std::move(handler), std::move(options));
        serving =
            std::thread([this, l = std::move(*listener)]() mutable { (void)server->serve(std::move(l)); });
    }
    ~TestServer() {
        server->shutdown(std::chrono::milliseconds(500));
        serving.join();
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
    RawConnection connectRaw() const { return RawConnection(port); }
    // Sends bytes on a raw connection and reads until the peer closes or `until` appears.
    static std::string exchangeRaw(RawConnection& connection, const std::string& bytes,
                                   const std::string& until = "") {
        connection.send(bytes);
        return connection.receive(until);
    }

    std::uint16_t port = 0;
    std::unique_ptr<http::Server> server;
    std::thread serving;
};
