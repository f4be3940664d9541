// The stream of a TCP connection: a non-blocking socket waited on with a deadline, so that
// every read has a deadline and every write an idle limit.
#include <algorithm>
#include <boost/asio/error.hpp>
#include <utility>

#include "http/connection.h"
#include "platform/socket.h"

namespace http {

namespace {

using error_code = boost::system::error_code;
using Clock = Stream::Clock;

// Wraps a failure number from the platform calls in the system category, so that callers can
// compare it with Asio's own error values.
error_code systemError(int code) {
    return error_code(code, boost::system::system_category());
}

// Owns the socket handle and closes it when destroyed. Reads and sends try the socket first and
// wait only when it would block, so bytes that have already arrived are read even when the
// deadline has passed.
class SocketStream final : public Stream {
  public:
    SocketStream(platform::SocketHandle socket, std::chrono::milliseconds idleTimeout)
        : socket_(socket), idle_(idleTimeout), peer_(platform::peerAddress(socket)) {
        // A blocking socket would hold the thread inside the receive or send itself, and the
        // deadlines kept by waitFor would never be looked at.
        platform::makeNonBlocking(socket_);
    }
    ~SocketStream() override { close(); }

    const std::string& peer() const override { return peer_; }
    void setReadDeadline(Clock::time_point deadline) override { readDeadline_ = deadline; }
    void setWriteDeadline(Clock::time_point deadline) override { writeDeadline_ = deadline; }

    std::size_t readSome(char* data, std::size_t size, error_code& ec) override {
        for (;;) {
            const platform::SocketIo io = platform::receiveSome(socket_, data, size);
            if (io.wouldBlock) {
                if (!waitFor(false, readDeadline_, ec)) return 0;
                continue;
            }
            if (io.error != 0) {
                ec = systemError(io.error);
                return 0;
            }
            // No bytes and no error means the peer has ended its side, which callers see as eof
            // rather than as an empty read.
            ec = io.bytes > 0 ? error_code() : error_code(boost::asio::error::eof);
            return io.bytes;
        }
    }

    // May send only part of `pieces`: the count returned tells the caller where to go on.
    std::size_t writeSome(std::span<const platform::SendPiece> pieces, error_code& ec) override {
        for (;;) {
            const platform::SocketIo io = platform::sendPieces(socket_, pieces);
            if (io.wouldBlock) {
                if (!waitFor(true, sendDeadline(), ec)) return 0;
                continue;
            }
            ec = io.error != 0 ? systemError(io.error) : error_code();
            return io.bytes;
        }
    }

    // Gives no reason for a failure, and part of the range may have gone out by then, so after
    // false the position in the stream is unknown to the caller.
    bool sendFile(const platform::ReadableFile& file, std::uint64_t offset, std::uint64_t length) override {
        while (length > 0) {
            const platform::SocketIo io = file.sendSomeTo(socket_, offset, length);
            if (io.wouldBlock) {
                error_code ec;
                if (!waitFor(true, sendDeadline(), ec)) return false;
                continue;
            }
            // Covers a failed send as well as a file that ends before `length` bytes; without it a
            // shortened file would loop here forever.
            if (io.bytes == 0) return false;
            offset += io.bytes;
            length -= io.bytes;
        }
        return true;
    }

    void endSending() override {
        if (socket_ != platform::kNoSocket) platform::shutdownSending(socket_);
    }

    // Forgetting the handle makes a second call harmless, such as the destructor's after an
    // explicit close.
    void close() override {
        if (socket_ != platform::kNoSocket) platform::closeSocket(socket_);
        socket_ = platform::kNoSocket;
    }

  private:
    // Reckoned afresh for each wait, so the idle limit restarts whenever some bytes go out, while
    // the write deadline stays fixed and caps the whole.
    Clock::time_point sendDeadline() const { return std::min(writeDeadline_, Clock::now() + idle_); }

    // Waits until the socket is ready; false with `ec` set at the deadline or on failure.
    bool waitFor(bool forSending, Clock::time_point deadline, error_code& ec) {
        for (;;) {
            // Rounded up so that a remainder of 0.3 ms waits 1 ms; rounded down it would be 0 and
            // count as a timeout too early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ec = boost::asio::error::timed_out;
                return false;
            }
            int error = 0;
            switch (platform::waitForSocket(socket_, forSending, left, error)) {
                case platform::SocketWait::ready:
                    return true;
                case platform::SocketWait::failed:
                    ec = systemError(error);
                    return false;
                case platform::SocketWait::timedOut:
                    break;  // the deadline decides, above
            }
        }
    }

    platform::SocketHandle socket_;
    std::chrono::milliseconds idle_;
    std::string peer_;
    Clock::time_point readDeadline_ = Clock::time_point::max();
    Clock::time_point writeDeadline_ = Clock::time_point::max();
};

}  // namespace

std::unique_ptr<Stream> socketStream(platform::SocketHandle socket, std::chrono::milliseconds idleTimeout) {
    return std::make_unique<SocketStream>(socket, idleTimeout);
}

}  // namespace http
