// The limits and deadlines that keep one client from holding the server or its memory.
#pragma once

#include <chrono>
#include <cstddef>

namespace http {

// Connections served at once; later ones wait in the listener's backlog.
inline constexpr std::size_t kMaxConnections = 512;
// A request's header must arrive whole within this time from its first byte (or, on a
// kept-alive connection, from the end of the previous answer).
inline constexpr std::chrono::milliseconds kHeaderTimeout = std::chrono::seconds(30);
// A body read or an answer write that moves no byte for this long ends the connection.
inline constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(60);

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
