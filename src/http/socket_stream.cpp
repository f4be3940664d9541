// The stream of a TCP connection: a non-blocking socket waited on with poll(2), so that every
// read has a deadline and every write an idle limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cerrno>
#include <csignal>

#include "http/connection.h"

namespace http {

namespace {

using error_code = boost::system::error_code;
using Clock = Stream::Clock;

// A client that goes away in the middle of a file must cost its connection only:
// sendfile(2), unlike send(2), cannot be told not to raise SIGPIPE, whose default
// action ends the process.
void ignoreBrokenPipes() {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

std::string peerText(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return "";
}

class SocketStream final : public Stream {
  public:
    SocketStream(int fd, std::chrono::milliseconds idleTimeout)
        : fd_(fd), idle_(idleTimeout), peer_(peerText(fd)) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~SocketStream() override { close(); }

    const std::string& peer() const override { return peer_; }
    void setReadDeadline(Clock::time_point deadline) override { readDeadline_ = deadline; }

    std::size_t readSome(char* data, std::size_t size, error_code& ec) override {
        for (;;) {
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n > 0) {
                ec = {};
                return static_cast<std::size_t>(n);
            }
            if (n == 0) {
                ec = boost::asio::error::eof;
                return 0;
            }
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, readDeadline_, ec)) {
                if (!ec) ec = error_code(errno, boost::system::system_category());
                return 0;
            }
        }
    }

    std::size_t writeSome(const char* data, std::size_t size, error_code& ec) override {
        for (;;) {
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n >= 0) {
                ec = {};
                return static_cast<std::size_t>(n);
            }
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, Clock::now() + idle_, ec)) {
                if (!ec) ec = error_code(errno, boost::system::system_category());
                return 0;
            }
        }
    }

    // Hands the file to the socket inside the kernel.
    bool sendFile(int fileFd, std::uint64_t offset, std::uint64_t length) override {
        ignoreBrokenPipes();
        off_t position = static_cast<off_t>(offset);
        while (length > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
            const ssize_t n = ::sendfile(fd_, fileFd, &position, want);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_code ec;
                if (errno == EAGAIN && waitFor(POLLOUT, Clock::now() + idle_, ec)) continue;
                return false;
            }
            if (n == 0) return false;
            length -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

    void endSending() override {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_WR);
        // Closing a socket that still holds unread request bytes resets the connection, and
        // the client may lose the answer it has not read yet. So the rest of what the client
        // sends is read and dropped for a moment, until it closes its side.
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        char sink[16 * 1024];
        error_code ec;
        for (;;) {
            const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
            if (!waitFor(POLLIN, std::min(deadline, Clock::now() + std::chrono::milliseconds(200)), ec))
                return;
        }
    }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    // Waits until the socket is ready for `events`; false with `ec` set at the deadline.
    bool waitFor(short events, Clock::time_point deadline, error_code& ec) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ec = boost::asio::error::timed_out;
                return false;
            }
            pollfd ready{fd_, events, 0};
            const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) {
                ec = error_code(errno, boost::system::system_category());
                return false;
            }
        }
    }

    int fd_;
    std::chrono::milliseconds idle_;
    std::string peer_;
    Clock::time_point readDeadline_ = Clock::time_point::max();
};

}  // namespace

std::unique_ptr<Stream> socketStream(int fd, std::chrono::milliseconds idleTimeout) {
    return std::make_unique<SocketStream>(fd, idleTimeout);
}

}  // namespace http
