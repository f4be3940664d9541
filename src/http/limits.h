// The limits and deadlines that keep one client from holding the server or its memory.
#pragma once

#include <chrono>
#include <cstddef>

namespace http {

// Connections served at once; later ones wait in the listener's backlog.
inline constexpr std::size_t kMaxConnections = 512;
// A request's header must arrive whole within this time from its first byte, else it is
// answered 408. A connection that sends nothing of a next request for this long (from its
// accept, or the end of the previous answer) is closed without an answer.
inline constexpr std::chrono::milliseconds kHeaderTimeout = std::chrono::seconds(10);
// A body read or an answer write that moves no byte for this long ends the request (a body
// is answered 408 when the handler has sent nothing yet).
inline constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(10);
// After a last answer the connection drops what the client still sends for at most this
// long before it closes, so that the client reads the answer instead of a reset.
inline constexpr std::chrono::milliseconds kLinger = std::chrono::seconds(1);

// Every connection reads its header into at most kSmallHeader bytes; only this many
// connections at once may grow to a larger header (up to 1 MiB). Others are answered 503
// until one is done, so that connections waiting with unfinished headers hold little memory.
inline constexpr std::size_t kSmallHeader = 64 * 1024;
inline constexpr std::size_t kLargeHeaders = 32;

struct ServerLimits {
    std::size_t maxConnections = kMaxConnections;
    std::chrono::milliseconds headerTimeout = kHeaderTimeout;
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    std::size_t largeHeaders = kLargeHeaders;
};

}  // namespace http
