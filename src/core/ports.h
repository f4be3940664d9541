// The program's two loopback ports.
#pragma once

#include <cstdint>
#include <string>

namespace core {

// Where the server listens.
inline constexpr std::uint16_t kServerPort = 8417;
// Where older releases listened; their browser data is still tied to it.
inline constexpr std::uint16_t kOldPort = 8001;

// "http://localhost:<port>" and "http://127.0.0.1:<port>": the origins of pages served on a port.
inline std::string localhostOrigin(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port);
}
inline std::string loopbackOrigin(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace core
