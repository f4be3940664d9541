// A raw TCP connection to the server under test, for what a well-behaved client never
// sends: cut requests, stalled bodies, idle keep-alives.
#pragma once

// Creating and connecting a socket are the same calls on both systems, declared in
// different headers; everything else goes through platform/socket.h.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/socket.h"

class RawConnection {
  public:
    // Connects to 127.0.0.1:port; a failed connection sends nothing and receives "".
    explicit RawConnection(std::uint16_t port) {
        const auto s = ::socket(AF_INET, SOCK_STREAM, 0);
        socket_ = static_cast<platform::SocketHandle>(s);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ != platform::kNoSocket &&
            ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            close();
    }
    RawConnection(RawConnection&& other) noexcept
        : socket_(std::exchange(other.socket_, platform::kNoSocket)) {}
    RawConnection& operator=(RawConnection&&) = delete;
    ~RawConnection() { close(); }

    // Sends all of `bytes`, or as much as the peer takes before it goes.
    void send(std::string_view bytes) {
        while (socket_ != platform::kNoSocket && !bytes.empty()) {
            const platform::SocketIo io = platform::sendSome(socket_, bytes.data(), bytes.size());
            if (io.error != 0 || io.bytes == 0) return;
            bytes.remove_prefix(io.bytes);
        }
    }

    // Reads until the peer closes, `until` appears, or nothing comes for `silence`.
    std::string receive(std::string_view until = "",
                        std::chrono::milliseconds silence = std::chrono::seconds(10)) {
        std::string answer;
        char buffer[4096];
        while (socket_ != platform::kNoSocket) {
            if (!until.empty() && answer.find(until) != std::string::npos) break;
            int error = 0;
            if (platform::waitForSocket(socket_, false, silence, error) != platform::SocketWait::ready) break;
            const platform::SocketIo io = platform::receiveSome(socket_, buffer, sizeof buffer);
            if (io.wouldBlock) continue;
            if (io.error != 0 || io.bytes == 0) break;
            answer.append(buffer, io.bytes);
        }
        return answer;
    }

    // Ends what this side sends; the peer reads the end of the data and may still answer.
    void endSending() {
        if (socket_ != platform::kNoSocket) platform::shutdownSending(socket_);
    }

    void close() {
        if (socket_ != platform::kNoSocket)
            platform::closeSocket(std::exchange(socket_, platform::kNoSocket));
    }

  private:
    platform::SocketHandle socket_ = platform::kNoSocket;
};

// The first line of a raw answer: "HTTP/1.1 200 OK".
inline std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}
