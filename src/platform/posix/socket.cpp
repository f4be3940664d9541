// The POSIX side of platform/socket.h.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

int fdOf(SocketHandle socket) {
    return static_cast<int>(socket);
}

SocketIo ioResult(ssize_t n) {
    if (n >= 0) return {static_cast<std::size_t>(n), false, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
    return {0, false, errno};
}

}  // namespace

SocketHandle acceptConnection(SocketHandle listener, int& error) {
    int fd;
    do {
        fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoSocket;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    error = 0;
    return fd;
}

void prepareListener(SocketHandle socket) {
    // A listening port is never shared on Linux: this only lets the server start again
    // while connections of its last run linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fdOf(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void makeNonBlocking(SocketHandle socket) {
    ::fcntl(fdOf(socket), F_SETFL, ::fcntl(fdOf(socket), F_GETFL) | O_NONBLOCK);
}

SocketIo receiveSome(SocketHandle socket, char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::recv(fdOf(socket), data, size, 0);
    } while (n < 0 && errno == EINTR);
    return ioResult(n);
}

SocketIo sendSome(SocketHandle socket, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::send(fdOf(socket), data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return ioResult(n);
}

SocketIo sendPieces(SocketHandle socket, std::span<const SendPiece> pieces) {
    iovec vectors[kSendPieces];
    const std::size_t count = std::min(pieces.size(), kSendPieces);
    for (std::size_t i = 0; i < count; ++i) vectors[i] = {const_cast<char*>(pieces[i].data), pieces[i].size};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    ssize_t n;
    do {
        n = ::sendmsg(fdOf(socket), &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return ioResult(n);
}

SocketWait waitForSocket(SocketHandle socket, bool forSending, std::chrono::milliseconds timeout,
                         int& error) {
    pollfd ready{fdOf(socket), static_cast<short>(forSending ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60'000)));
    if (n > 0) return SocketWait::ready;
    if (n == 0 || errno == EINTR) return SocketWait::timedOut;
    error = errno;
    return SocketWait::failed;
}

std::string peerAddress(SocketHandle socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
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

void shutdownSending(SocketHandle socket) {
    ::shutdown(fdOf(socket), SHUT_WR);
}

void shutdownSocket(SocketHandle socket) {
    ::shutdown(fdOf(socket), SHUT_RDWR);
}

void closeSocket(SocketHandle socket) {
    ::close(fdOf(socket));
}

void wakeListener(SocketHandle listener) {
    // On Linux shutting a listening socket down makes a blocked accept return.
    shutdownSocket(listener);
}

}  // namespace platform
