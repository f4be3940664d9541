// One connection of the server: reads requests one after another and answers them.
// Internal to the HTTP layer.
#pragma once

#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "http/limits.h"
#include "http/message.h"
#include "platform/served_file.h"
#include "platform/socket.h"

namespace http {

class ConnectionHost {
  public:
    virtual ~ConnectionHost() = default;
    // Called when a request has arrived; false means the server is stopping.
    virtual bool beginRequest(const void* id) = 0;
    // Called when its answer is out; false means the connection should close.
    virtual bool endRequest(const void* id) = 0;
    virtual void handle(Request& req, Response& res) = 0;
    // Asks for room to read a header larger than kSmallHeader; false when there is none
    // now. Each granted room is given back with giveLargeHeader.
    virtual bool takeLargeHeader() = 0;
    virtual void giveLargeHeader() = 0;
    // Called just before the stream closes, so its descriptor is no longer used.
    virtual void closing(const void* id) = 0;
};

// The bytes of one connection. Reads end at the read deadline; writes end at the write
// deadline or when the peer takes nothing for the idle time. A deadline already past makes
// a call take only what moves without waiting.
class Stream {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~Stream() = default;
    virtual const std::string& peer() const = 0;
    virtual void setReadDeadline(Clock::time_point deadline) = 0;
    virtual void setWriteDeadline(Clock::time_point deadline) = 0;
    // Some bytes, or 0 with `ec` set at the end of the stream, on failure or at the deadline
    // (boost::asio::error::timed_out).
    virtual std::size_t readSome(char* data, std::size_t size, boost::system::error_code& ec) = 0;
    // Some of the bytes of the pieces, taken in order; 0 with `ec` set on failure or when
    // the peer takes nothing for the idle time.
    virtual std::size_t writeSome(std::span<const platform::SendPiece> pieces,
                                  boost::system::error_code& ec) = 0;
    // Sends `length` bytes of the open file from `offset`; false when the file ends sooner
    // or the peer fails.
    virtual bool sendFile(const platform::ReadableFile& file, std::uint64_t offset, std::uint64_t length) = 0;
    // Ends the sending side; the peer reads the end of the data.
    virtual void endSending() = 0;
    virtual void close() = 0;
};

// Serves requests from the stream until it ends, fails, or a request asks to close.
// Never throws.
void serveConnection(Stream& stream, ConnectionHost& host, const void* id, const ServerLimits& limits);

// What a connection waits for between the times a thread serves it, and until when.
struct Waiting {
    enum Kind {
        nextRequest,   // nothing of a next request yet: at `until` it closes unanswered
        restOfHeader,  // a header has begun: at `until` it is answered 408 (expire)
        clientClose,   // its last answer is out: at `until` it closes
    };
    Kind kind = nextRequest;
    Stream::Clock::time_point until;
};

// A connection served by whichever thread finds it ready: the server hands it over when
// its socket can be read, and it takes what has arrived. A header that has not arrived
// whole stays with the connection, parsed so far, and no thread waits for the rest.
class ServedConnection {
  public:
    ServedConnection(std::unique_ptr<Stream> stream, ConnectionHost& host, const void* id,
                     const ServerLimits& limits);
    ~ServedConnection();
    // Serves the requests that have arrived. True when the connection now waits for more
    // (see waiting()); false when it has ended and closed. Never throws.
    bool serveArrived();
    const Waiting& waiting() const;
    // Answers a header that did not arrive in time 408, without waiting for the socket, and
    // ends sending; the connection then waits for the client to close. Never throws.
    void expire();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A stream over a connected TCP socket, which it owns.
std::unique_ptr<Stream> socketStream(platform::SocketHandle socket, std::chrono::milliseconds idleTimeout);

}  // namespace http
