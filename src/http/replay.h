// One connection served from memory: raw request bytes in, the raw answer bytes out, through
// the same parsing and answering as a socket connection. For tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/message.h"

namespace http {

struct Replay {
    std::string answer;           // every byte the server wrote, files included
    std::uint64_t fileBytes = 0;  // of those, the bytes sent straight from files
    std::size_t writes = 0;       // how many writes the answers took
};

// Serves `requests` as arriving from `peer` ("127.0.0.1:5000") on one connection that
// ends after them.
Replay replayConnection(std::string_view requests, const std::string& peer, const Handler& handler);

}  // namespace http
