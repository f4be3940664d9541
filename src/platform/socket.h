// Connected TCP sockets as the HTTP server uses them: accepted from its listener, switched
// to non-blocking, and waited on with a deadline, so that no read or write blocks for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// A socket descriptor, or a Windows SOCKET; kNoSocket when there is none.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// What one send or receive on a non-blocking socket did. `error` is the system's own code
// (an errno value, or a Windows Sockets code), 0 when the call worked; `wouldBlock` says
// that nothing could move without waiting. A receive of 0 bytes without error is the end of
// the peer's data.
struct SocketIo {
    std::size_t bytes = 0;
    bool wouldBlock = false;
    int error = 0;
};

enum class SocketWait { ready, timedOut, failed };

// The next connection on a listening socket, set to send small writes at once (answers go
// out as header then body); kNoSocket with `error` set when accepting failed.
SocketHandle acceptConnection(SocketHandle listener, int& error);

// Makes every later call on the socket return at once instead of waiting.
void makeNonBlocking(SocketHandle socket);

SocketIo receiveSome(SocketHandle socket, char* data, std::size_t size);
// A peer that has gone costs this call only: no signal is raised.
SocketIo sendSome(SocketHandle socket, const char* data, std::size_t size);

// Bytes to send that lie in one piece of memory.
struct SendPiece {
    const char* data;
    std::size_t size;
};
// Sends the pieces in order with one system call, as much as the socket takes without
// waiting, so that an answer's header and body leave as one write instead of one packet
// each. At most kSendPieces pieces are looked at.
inline constexpr std::size_t kSendPieces = 32;
SocketIo sendPieces(SocketHandle socket, std::span<const SendPiece> pieces);

// Waits up to `timeout` until the socket can receive (or, with `forSending`, send) without
// waiting; on failure `error` holds the system's code.
SocketWait waitForSocket(SocketHandle socket, bool forSending, std::chrono::milliseconds timeout, int& error);

// The peer's address as "host:port" ("[host]:port" for IPv6); "" when unknown.
std::string peerAddress(SocketHandle socket);

// Ends the sending side; the peer reads the end of the data.
void shutdownSending(SocketHandle socket);
// Ends both directions of a connected socket, which wakes a thread waiting on it.
void shutdownSocket(SocketHandle socket);
void closeSocket(SocketHandle socket);

// Readies a socket that is to listen, before it is bound: the address may be taken again at
// once after a restart, yet never while another socket listens on it. (On Windows the usual
// option for the first would let another program take over a port in use.)
void prepareListener(SocketHandle socket);

// Wakes a thread blocked accepting on the listening socket.
void wakeListener(SocketHandle listener);

// Connections that wait for their next request, watched together by a few threads instead
// of one thread each. A socket is armed for one wake-up: once it can be read (or its peer
// has gone, or it was shut down) exactly one waiting thread takes its token, and it stays
// quiet until armed again, so that one thread at a time serves it.
class ReadySet {
  public:
    // What a wait found: the token of a ready socket, or 0 when the wait timed out.
    // `stopped` says that stop() was called; every wait then returns at once.
    struct Ready {
        std::uintptr_t token = 0;
        bool stopped = false;
    };

    // Throws std::system_error when the system has no room for the set.
    ReadySet();
    ~ReadySet();
    ReadySet(const ReadySet&) = delete;
    ReadySet& operator=(const ReadySet&) = delete;

    // Adds a socket, armed, with its token (never 0); false when the system refused it.
    bool add(SocketHandle socket, std::uintptr_t token);
    // Arms a socket of the set again once its thread is done with it.
    bool arm(SocketHandle socket, std::uintptr_t token);
    // Takes a socket out of the set before it is closed.
    void remove(SocketHandle socket);
    // Waits up to `timeout` (forever when negative) for an armed socket to be ready.
    Ready next(std::chrono::milliseconds timeout);
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
