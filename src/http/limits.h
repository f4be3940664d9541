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

struct ServerLimits {
    std::size_t maxConnections = kMaxConnections;
    std::chrono::milliseconds headerTimeout = kHeaderTimeout;
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
};

}  // namespace http
