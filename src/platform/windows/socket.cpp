// The Windows side of platform/socket.h, with Windows Sockets: ioctlsocket for the
// non-blocking mode and WSAPoll for the waits. Errors are Windows Sockets codes.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

SOCKET socketOf(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

SocketIo ioResult(int n) {
    if (n != SOCKET_ERROR) return {static_cast<std::size_t>(n), false, 0};
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {0, true, 0};
    return {0, false, error};
}

// One send or receive moves at most this much, which an int count holds.
int chunk(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

SocketHandle acceptConnection(SocketHandle listener, int& error) {
    const SOCKET accepted = ::accept(socketOf(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return kNoSocket;
    }
    const BOOL on = TRUE;
    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    error = 0;
    return static_cast<SocketHandle>(accepted);
}

void prepareListener(SocketHandle socket) {
    // Windows binds over lingering connections without help; SO_REUSEADDR would also let
    // another program bind the port while the server listens and receive its connections.
    const BOOL on = TRUE;
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

void makeNonBlocking(SocketHandle socket) {
    u_long on = 1;
    ::ioctlsocket(socketOf(socket), FIONBIO, &on);
}

SocketIo receiveSome(SocketHandle socket, char* data, std::size_t size) {
    return ioResult(::recv(socketOf(socket), data, chunk(size), 0));
}

SocketIo sendSome(SocketHandle socket, const char* data, std::size_t size) {
    // Windows raises no signal for a peer that has gone; the call fails with WSAECONNRESET.
    return ioResult(::send(socketOf(socket), data, chunk(size), 0));
}

SocketIo sendPieces(SocketHandle socket, std::span<const SendPiece> pieces) {
    WSABUF buffers[kSendPieces];
    // One call moves at most what chunk() allows in all, so the count fits its DWORD; a
    // piece cut short ends the list, its rest goes with the next call.
    std::size_t count = 0, budget = static_cast<std::size_t>(chunk(SIZE_MAX));
    for (const SendPiece& piece : pieces.first(std::min(pieces.size(), kSendPieces))) {
        const std::size_t size = std::min(piece.size, budget);
        buffers[count++] = {static_cast<ULONG>(size), const_cast<char*>(piece.data)};
        budget -= size;
        if (size < piece.size || budget == 0) break;
    }
    DWORD sent = 0;
    if (::WSASend(socketOf(socket), buffers, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) != 0)
        return ioResult(SOCKET_ERROR);
    return {sent, false, 0};
}

namespace {

// Whether another thread has shut the socket down meanwhile. A wait that began before the
// shutdown is not always woken by it, so a long wait looks again now and then.
bool shutDownHere(SOCKET socket) {
    char byte = 0;
    if (::recv(socket, &byte, 1, MSG_PEEK) != SOCKET_ERROR) return false;
    return ::WSAGetLastError() == WSAESHUTDOWN;
}

}  // namespace

SocketWait waitForSocket(SocketHandle socket, bool forSending, std::chrono::milliseconds timeout,
                         int& error) {
    constexpr long long kSlice = 100;  // milliseconds between looks for a shutdown
    long long left = std::clamp<long long>(timeout.count(), 0, 60'000);
    for (;;) {
        WSAPOLLFD ready{socketOf(socket), static_cast<SHORT>(forSending ? POLLWRNORM : POLLRDNORM), 0};
        const long long slice = std::min(left, kSlice);
        const int n = ::WSAPoll(&ready, 1, static_cast<INT>(slice));
        // A reset or closed peer shows as POLLERR or POLLHUP: ready, so the next call reports it.
        if (n > 0) return SocketWait::ready;
        if (n < 0) {
            error = ::WSAGetLastError();
            return SocketWait::failed;
        }
        left -= slice;
        // Shut down: ready, so that the next call reports it.
        if (shutDownHere(socketOf(socket))) return SocketWait::ready;
        if (left <= 0) return SocketWait::timedOut;
    }
}

std::string peerAddress(SocketHandle socket) {
    sockaddr_storage address{};
    int size = sizeof address;
    if (::getpeername(socketOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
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
    ::shutdown(socketOf(socket), SD_SEND);
}

void shutdownSocket(SocketHandle socket) {
    ::shutdown(socketOf(socket), SD_BOTH);
}

void closeSocket(SocketHandle socket) {
    ::closesocket(socketOf(socket));
}

void wakeListener(SocketHandle listener) {
    // A blocked accept() on Windows does not return on shutdown(): a connection of our own
    // wakes it, and the server then sees that it is stopping.
    sockaddr_storage address{};
    int size = sizeof address;
    if (::getsockname(socketOf(listener), reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    const SOCKET wake = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (wake == INVALID_SOCKET) return;
    ::connect(wake, reinterpret_cast<sockaddr*>(&address), size);
    ::closesocket(wake);
}

// Windows has no set that hands a ready socket to one waiter, so the set is a list of armed
// sockets that the waiters poll together. A waiter takes a ready socket by removing it from
// the list under the lock, so one thread alone has it. Arming writes a byte to a loopback
// datagram socket of the set's own, which wakes the waiters to poll the new list.
struct ReadySet::Impl {
    std::mutex mutex;
    std::vector<std::pair<SOCKET, std::uintptr_t>> armed;
    SOCKET wake = INVALID_SOCKET;
    std::atomic<bool> stopped{false};

    void poke() const {
        const char byte = 0;
        ::send(wake, &byte, 1, 0);
    }
    void drain() const {
        char bytes[64];
        while (::recv(wake, bytes, sizeof bytes, 0) > 0) {
        }
    }
    // Takes an armed socket out of the list; 0 when another waiter took it first.
    std::uintptr_t take(SOCKET socket) {
        for (auto it = armed.begin(); it != armed.end(); ++it) {
            if (it->first != socket) continue;
            const std::uintptr_t token = it->second;
            armed.erase(it);
            return token;
        }
        return 0;
    }
};

ReadySet::ReadySet() : impl_(std::make_unique<Impl>()) {
    SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    u_long on = 1;
    // A datagram socket sending to itself.
    if (wake == INVALID_SOCKET || ::bind(wake, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(wake, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::ioctlsocket(wake, FIONBIO, &on) != 0) {
        const int error = ::WSAGetLastError();
        if (wake != INVALID_SOCKET) ::closesocket(wake);
        throw std::system_error(error, std::system_category(), "ready set");
    }
    impl_->wake = wake;
}

ReadySet::~ReadySet() {
    ::closesocket(impl_->wake);
}

bool ReadySet::add(SocketHandle socket, std::uintptr_t token) {
    return arm(socket, token);
}

bool ReadySet::arm(SocketHandle socket, std::uintptr_t token) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->armed.emplace_back(socketOf(socket), token);
    }
    impl_->poke();
    return true;
}

void ReadySet::remove(SocketHandle socket) {
    std::lock_guard lock(impl_->mutex);
    impl_->take(socketOf(socket));
}

ReadySet::Ready ReadySet::next(std::chrono::milliseconds timeout) {
    constexpr long long kSlice = 100;  // milliseconds between looks for a shutdown
    long long left = timeout.count() < 0 ? -1 : timeout.count();
    std::vector<WSAPOLLFD> polled;
    for (;;) {
        if (impl_->stopped) return {0, true};
        polled.assign(1, WSAPOLLFD{impl_->wake, POLLRDNORM, 0});
        {
            std::lock_guard lock(impl_->mutex);
            for (const auto& [socket, token] : impl_->armed) polled.push_back({socket, POLLRDNORM, 0});
        }
        const long long slice = left < 0 ? kSlice : std::min(left, kSlice);
        const int n = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(slice));
        if (impl_->stopped) return {0, true};
        if (n > 0 && polled[0].revents != 0) impl_->drain();
        {
            std::lock_guard lock(impl_->mutex);
            for (std::size_t i = 1; i < polled.size(); ++i) {
                // A socket shut down by another thread does not always end the poll: each
                // quiet slice looks for one.
                const bool ready = n > 0 ? polled[i].revents != 0 : shutDownHere(polled[i].fd);
                if (!ready) continue;
                if (const std::uintptr_t token = impl_->take(polled[i].fd)) return {token, false};
            }
        }
        if (left >= 0) {
            left -= slice;
            if (left <= 0) return {};
        }
    }
}

void ReadySet::stop() {
    impl_->stopped = true;
    impl_->poke();
}

}  // namespace platform
