// The POSIX side of platform/socket.h.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

int fdOf(SocketHandle socket) {
    return static_cast<int>(socket);
}

// Must directly follow the system call, since a negative count is explained by errno. Zero passes
// through as 0 bytes without an error, which for a receive is the end of the data.
SocketIo ioResult(ssize_t n) {
    if (n >= 0) return {static_cast<std::size_t>(n), false, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
    return {0, false, errno};
}

}  // namespace

SocketHandle acceptConnection(SocketHandle listener, int& error) {
    int fd;
    do {
        // The new socket is blocking until makeNonBlocking is called on it; accept4 does not carry
        // that flag over from the listener.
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

// The current flags are read first, so that setting this one keeps the others.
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
        // With the signal suppressed, a peer that has gone shows up as EPIPE in the result's
        // error.
        n = ::send(fdOf(socket), data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return ioResult(n);
}

SocketIo sendPieces(SocketHandle socket, std::span<const SendPiece> pieces) {
    iovec vectors[kSendPieces];
    // Of 40 pieces the first 32 are sent. The result counts bytes, not pieces: with pieces of 200
    // and 1000 bytes, a result of 700 means the next call starts 500 bytes into the second.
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
    // A negative timeout becomes 0, because poll would wait for ever on it, and a longer one is
    // cut to a minute. So timedOut can come before the caller's own deadline, as it also can after
    // a signal.
    const int n = ::poll(&ready, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60'000)));
    // An error or hang-up on the socket counts as ready too; the next send or receive then reports
    // it.
    if (n > 0) return SocketWait::ready;
    if (n == 0 || errno == EINTR) return SocketWait::timedOut;
    error = errno;
    return SocketWait::failed;
}

std::string peerAddress(SocketHandle socket) {
    // Large enough for either address family; the family stored in it decides how it is read.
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
        // The brackets keep the port apart from the address's own colons, as in "[::1]:8080". The
        // port is stored in network byte order and has to be swapped first.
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

// One epoll set. Sockets are registered one-shot, so the kernel disarms a socket as it hands
// it to a waiter; the stop event stays level-triggered, so that it wakes every waiter.
struct ReadySet::Impl {
    int epoll = -1;
    int stopEvent = -1;
};

// Throws unless both descriptors exist and the stop event is in the set, so the other methods need
// not check them.
ReadySet::ReadySet() : impl_(std::make_unique<Impl>()) {
    impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (impl_->epoll < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    impl_->stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    // Token 0 marks the stop event, which is why no socket may use it.
    event.data.u64 = 0;
    if (impl_->stopEvent < 0 || ::epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, impl_->stopEvent, &event) != 0) {
        // The code is saved before the closes, which may change errno. They are done here because
        // the destructor doesn't run when a constructor throws.
        const int error = errno;
        if (impl_->stopEvent >= 0) ::close(impl_->stopEvent);
        ::close(impl_->epoll);
        throw std::system_error(error, std::system_category(), "eventfd");
    }
}

// Every thread must have left next() by now, as both descriptors it relies on are closed.
ReadySet::~ReadySet() {
    ::close(impl_->stopEvent);
    ::close(impl_->epoll);
}

namespace {

bool watchOnce(int epoll, int operation, SocketHandle socket, std::uintptr_t token) {
    epoll_event event{};
    // The peer closing its sending side also wakes a waiter, not just data.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = token;
    return ::epoll_ctl(epoll, operation, fdOf(socket), &event) == 0;
}

}  // namespace

bool ReadySet::add(SocketHandle socket, std::uintptr_t token) {
    return watchOnce(impl_->epoll, EPOLL_CTL_ADD, socket, token);
}

// A disarmed socket is still in the set, so it is modified, not added again. Data that arrived
// while it was disarmed is reported as soon as it is armed.
bool ReadySet::arm(SocketHandle socket, std::uintptr_t token) {
    return watchOnce(impl_->epoll, EPOLL_CTL_MOD, socket, token);
}

void ReadySet::remove(SocketHandle socket) {
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, fdOf(socket), nullptr);
}

ReadySet::Ready ReadySet::next(std::chrono::milliseconds timeout) {
    // The cap of 2^30 milliseconds, about twelve days, keeps the value within an int.
    const int wait =
        timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
    epoll_event event{};
    int n;
    do {
        // Takes one event per call, leaving other ready sockets to other threads. After a signal
        // the full timeout starts again.
        n = ::epoll_wait(impl_->epoll, &event, 1, wait);
    } while (n < 0 && errno == EINTR);
    // A timeout and a failed wait both give token 0 with stopped false.
    if (n <= 0) return {};
    if (event.data.u64 == 0) return {0, true};
    return {static_cast<std::uintptr_t>(event.data.u64), false};
}

// Nothing reads the event back, so it stays readable and later waits see it too. An eventfd takes
// a value of exactly eight bytes.
void ReadySet::stop() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->stopEvent, &one, sizeof one);
}

}  // namespace platform
