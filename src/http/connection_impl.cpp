#include "http/connection_impl.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <exception>
#include <utility>

#include "http/message.h"
#include "http/response_impl.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using error_code = boost::system::error_code;

namespace {

constexpr std::size_t kHeaderLimit = 1 << 20;  // larger headers are refused with 431
constexpr std::uint64_t kDrainLimit =
    1 << 20;  // unread bodies up to this are skipped, else the connection closes
constexpr std::size_t kChunk = 64 * 1024;
// The read buffer never holds more than a whole header and a body chunk, also when a
// client sends endless chunk extensions or trailers.
constexpr std::size_t kBufferLimit = kHeaderLimit + kChunk;
// Without room for a large header the buffer holds a small header or a body chunk.
constexpr std::size_t kSmallBufferLimit = kSmallHeader + kChunk;
// A buffer this large or smaller is kept between requests; a larger one, grown for a large
// header, is given back so that a waiting connection holds little memory.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// Reads after the last answer in one turn; a client that sends on is left to its deadline.
constexpr int kDropReads = 16;

// A deadline already past: a read takes what has arrived, a write what the socket takes.
constexpr Stream::Clock::time_point kNoWait{};

Stream::Clock::time_point now() {
    return Stream::Clock::now();
}

// The answer owed when a body could not be read: 408 when it stopped arriving, 400 when the
// client ended it short, 431 for a trailer over the limit, none when the connection failed.
int bodyFaultStatus(error_code ec) {
    if (ec == asio::error::timed_out) return 408;
    if (ec == bhttp::error::partial_message || ec == asio::error::eof || ec == bhttp::error::end_of_stream)
        return 400;
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return 431;
    return 0;
}

}  // namespace

Result<std::uint64_t> Connection::readBody(RequestParser& parser, std::uint64_t limit,
                                           const std::function<bool(std::string_view)>& sink) {
    if (expectContinue_ && !continueSent_ && !parser.is_done()) {
        continueSent_ = true;
        error_code ec;
        asio::write(beast_, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
        if (ec) {
            keepAlive = false;
            return makeError(ec.message());
        }
    }
    // The read buffer grows to a full chunk for the body: each receive then takes up to
    // 64 KiB instead of the few hundred bytes the header needed.
    if (!parser.is_done() && buffer_.capacity() < kChunk) buffer_.reserve(kChunk);
    std::array<char, kChunk> chunk;
    std::uint64_t total = 0;
    while (!parser.is_done() && total < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - total));
        parser.get().body().data = chunk.data();
        parser.get().body().size = want;
        // A body may pause, but not for longer than the idle time at a stretch: each read
        // from the stream gets its own deadline.
        stream_.setReadDeadline(Stream::Clock::now() + limits_.idleTimeout);
        error_code ec;
        bhttp::read_some(beast_, buffer_, parser, ec);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) {
            bodyFault_ = bodyFaultStatus(ec);
            keepAlive = false;
            return makeError(ec.message());
        }
        const std::size_t got = want - parser.get().body().size;
        total += got;
        if (got > 0 && !sink(std::string_view(chunk.data(), got))) break;
    }
    return total;
}

void Connection::finishBody(RequestParser& parser) {
    if (parser.is_done() || !keepAlive) return;
    // A client that waits for "100 Continue" has not sent its body: close instead.
    if (expectContinue_ && !continueSent_) {
        keepAlive = false;
        return;
    }
    // A declared remainder too large to skip is not read at all: the answer goes out at once.
    if (auto remaining = parser.content_length_remaining(); remaining && *remaining > kDrainLimit) {
        keepAlive = false;
        return;
    }
    auto drained = readBody(parser, kDrainLimit, [](std::string_view) { return true; });
    if (!drained || !parser.is_done()) keepAlive = false;
}

void Connection::answerMalformed(int status) {
    const std::string text = std::to_string(status) + " " + std::string(reasonPhrase(status));
    const std::string answer = "HTTP/1.1 " + text +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                               text;
    error_code ec;
    asio::write(beast_, asio::buffer(answer), ec);
}

void Connection::giveLargeHeader() {
    if (!largeHeader_) return;
    largeHeader_ = false;
    host_.giveLargeHeader();
}

void Connection::waitForRequest() {
    parser_.reset();
    if (buffer_.size() < kSmallHeader) {
        giveLargeHeader();
        buffer_.max_size(kSmallHeader);
        if (buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
    }
    waiting_ = {Waiting::nextRequest, now() + limits_.headerTimeout};
}

bool Connection::growHeaderRoom() {
    if (largeHeader_ || !host_.takeLargeHeader()) return false;
    largeHeader_ = true;
    buffer_.max_size(kBufferLimit);
    return true;
}

Connection::Header Connection::readHeader() {
    stream_.setReadDeadline(kNoWait);
    for (;;) {
        if (buffer_.size() > 0) {
            if (!parser_) {
                // The header's time runs from its first byte.
                parser_.emplace();
                parser_->header_limit(kHeaderLimit);
                parser_->body_limit(boost::none);
                waiting_ = {Waiting::restOfHeader, now() + limits_.headerTimeout};
            }
            error_code ec;
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (ec && ec != bhttp::error::need_more) return refuseHeader(ec);
            if (parser_->is_header_done()) return Header::whole;
        }
        std::size_t room = beast::read_size(buffer_, kChunk);
        if (room == 0 && growHeaderRoom()) room = beast::read_size(buffer_, kChunk);
        if (room == 0)
            return refuseHeader(largeHeader_ ? error_code(bhttp::error::header_limit)
                                             : error_code(asio::error::no_memory));
        error_code ec;
        const std::size_t got = beast_.read_some(buffer_.prepare(room), ec);
        buffer_.commit(got);
        if (ec == asio::error::timed_out) return Header::partial;  // nothing more has arrived
        if (ec) return refuseHeader(ec);
    }
}

Connection::Header Connection::refuseHeader(error_code ec) {
    const bool begun = parser_.has_value();
    if (ec == asio::error::no_memory)
        answerMalformed(503);
    else if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
        answerMalformed(431);
    else if (ec == bhttp::error::bad_transfer_encoding)
        answerMalformed(parser_->unsupportedCoding() ? 501 : 400);
    else if (ec != asio::error::connection_reset && (begun || ec != asio::error::eof))
        answerMalformed(400);
    return Header::refused;
}

void Connection::expire() {
    try {
        stream_.setWriteDeadline(kNoWait);
        answerMalformed(408);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "http: connection from %s ended: %s\n", stream_.peer().c_str(), e.what());
    }
    end();
}

bool Connection::serveRequest() {
    auto target = splitTarget(parser_->get().target());
    if (!target) {
        answerMalformed(400);
        return false;
    }
    if (!host_.beginRequest(id_)) return false;
    const bool goOn = answer(*parser_, std::move(*target));
    return host_.endRequest(id_) && goOn;
}

// Hands a request to the handler and sends its answer; false when the connection is to close.
bool Connection::answer(RequestParser& parser, Target target) {
    // The body may fill a chunk beyond what the header needed.
    buffer_.max_size(largeHeader_ ? kBufferLimit : kSmallBufferLimit);
    const auto& request = parser.get();
    keepAlive = request.keep_alive();
    auto expect = request.find(bhttp::field::expect);
    expectContinue_ = expect != request.end() && beast::iequals(expect->value(), "100-continue");
    continueSent_ = false;
    bodyFault_ = 0;

    const bool head = request.method() == bhttp::verb::head;
    RequestImpl req(*this, parser, std::move(target), stream_.peer());
    ResponseImpl res(*this, head);
    try {
        host_.handle(req, res);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "http: panic serving %s: %s\n", stream_.peer().c_str(), e.what());
        if (!res.flushed()) {
            ResponseImpl fallback(*this, head);
            fallback.setStatus(500);
            fallback.setHeader("Content-Type", "text/plain; charset=utf-8");
            fallback.write("500 Internal Server Error\n");
            keepAlive = false;
            fallback.flush();
        }
        return false;
    }
    // What is left of the body is skipped before answering, so the answer can say whether
    // the connection stays open.
    finishBody(parser);
    if (!res.flushed() && bodyFault_ != 0) {
        answerMalformed(bodyFault_);
        return false;
    }
    res.flush();
    return keepAlive && !res.failed();
}

bool Connection::serveRequests() {
    try {
        for (;;) {
            const Header header = readHeader();
            if (header == Header::partial) return true;
            if (header == Header::refused || !serveRequest()) return false;
            waitForRequest();
            // A next request not sent yet is waited for in the ready set, not read for here.
            if (buffer_.size() == 0) return true;
        }
    } catch (const std::exception& e) {
        // Whatever went wrong, it costs this connection only.
        std::fprintf(stderr, "http: connection from %s ended: %s\n", stream_.peer().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "http: connection from %s ended by an unknown fault\n", stream_.peer().c_str());
    }
    return false;
}

void Connection::end() {
    if (ended_) return;
    ended_ = true;
    // Given back before the connection lingers, so that a next connection finds the room.
    giveLargeHeader();
    stream_.endSending();
    waiting_ = {Waiting::clientClose, now() + kLinger};
}

// Closing a socket that still holds unread request bytes resets the connection, and the
// client may lose the answer it has not read yet. So what the client still sends is dropped
// until it closes its side, or its time is up.
bool Connection::dropArrived() {
    stream_.setReadDeadline(kNoWait);
    char sink[16 * 1024];
    for (int i = 0; i < kDropReads; ++i) {
        error_code ec;
        stream_.readSome(sink, sizeof sink, ec);
        if (ec == asio::error::timed_out) return true;
        if (ec) return false;
    }
    return true;
}

std::shared_ptr<OpenAnswer> Connection::handOver() {
    handed_ = std::make_shared<HandedAnswer>();
    return handed_;
}

bool Connection::serveArrived() {
    if (!ended_ && serveRequests()) return true;
    if (handed_) {
        // The server forgets the socket; the answer kept open owns it from now on.
        giveLargeHeader();
        host_.closing(id_);
        handed_->take(std::move(owner_));
        handed_.reset();
        return false;
    }
    end();
    if (dropArrived()) return true;
    host_.closing(id_);
    stream_.close();
    return false;
}

}  // namespace http
