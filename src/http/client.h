// A small HTTP/1.1 client for local servers, with one time limit for the whole exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace http {

struct ClientRequest {
    std::string method = "GET";
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{1500};
};

struct ClientResponse {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first value of a header (name compared without regard to case), or "".
    std::string header(std::string_view name) const;
};

// Sends the request and reads the whole answer. Fails on connection errors, a malformed
// answer, or when the time limit runs out.
Result<ClientResponse> fetch(const ClientRequest& request);

}  // namespace http
