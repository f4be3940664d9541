#include "http/replay.h"

#include <boost/asio/error.hpp>

#include "http/connection.h"

namespace http {

namespace {

using error_code = boost::system::error_code;

class MemoryStream final : public Stream {
  public:
    MemoryStream(std::string_view input, std::string peer) : input_(input), peer_(std::move(peer)) {}

    const std::string& peer() const override { return peer_; }
    void setReadDeadline(Clock::time_point) override {}
    void setWriteDeadline(Clock::time_point) override {}
    std::size_t readSome(char* data, std::size_t size, error_code& ec) override {
        if (input_.empty()) {
            ec = boost::asio::error::eof;
            return 0;
        }
        const std::size_t n = input_.copy(data, size);
        input_.remove_prefix(n);
        ec = {};
        return n;
    }
    std::size_t writeSome(std::span<const platform::SendPiece> pieces, error_code& ec) override {
        std::size_t size = 0;
        for (const platform::SendPiece& piece : pieces) {
            replay.answer.append(piece.data, piece.size);
            size += piece.size;
        }
        ++replay.writes;
        ec = {};
        return size;
    }
    bool sendFile(const platform::ReadableFile& file, std::uint64_t offset, std::uint64_t length) override {
        char chunk[64 * 1024];
        while (length > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof chunk));
            const auto n = file.readAt(chunk, want, offset);
            if (!n || *n == 0) return false;
            replay.answer.append(chunk, *n);
            replay.fileBytes += *n;
            ++replay.writes;
            offset += *n;
            length -= *n;
        }
        return true;
    }
    void endSending() override {}
    void close() override {}

    Replay replay;

  private:
    std::string_view input_;
    std::string peer_;
};

// Every request may go on; there is no server around the connection to stop it.
class LoneHost final : public ConnectionHost {
  public:
    explicit LoneHost(const Handler& handler) : handler_(handler) {}
    bool beginRequest(const void*) override { return true; }
    bool endRequest(const void*) override { return true; }
    void handle(Request& req, Response& res) override { handler_(req, res); }
    bool takeLargeHeader() override { return true; }
    void giveLargeHeader() override {}
    void closing(const void*) override {}

  private:
    const Handler& handler_;
};

}  // namespace

Replay replayConnection(std::string_view requests, const std::string& peer, const Handler& handler) {
    MemoryStream stream(requests, peer);
    LoneHost host(handler);
    serveConnection(stream, host, &host, ServerLimits{});
    return std::move(stream.replay);
}

}  // namespace http
