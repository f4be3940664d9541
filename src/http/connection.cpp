#include "http/connection.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

#include "http/header_fields.h"
#include "http/http_date.h"
#include "http/percent.h"
#include "http/static_files.h"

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
// The parser stores a field in at most this many bytes (name or value).
constexpr std::size_t kFieldLimit = 65533;
// File answers up to this size are read into memory and go out with their header in one
// write; larger ones are handed from the file to the stream (by the kernel for sockets).
constexpr std::uint64_t kSmallFile = 64 * 1024;

// The request parser: Beast's request parser with three rules of ours. "Cookie" fields are
// dropped (this server uses no cookies, and a browser may send many kilobytes of another
// local program's); a field too long to store is refused like a too large header instead of
// throwing; and "chunked" is the only transfer coding taken.
class RequestParser final : public bhttp::basic_parser<true> {
  public:
    using Message = bhttp::request<bhttp::buffer_body>;
    Message& get() { return message_; }
    const Message& get() const { return message_; }
    // The header named a transfer coding other than "chunked" before a final "chunked".
    bool unsupportedCoding() const { return unsupportedCoding_; }

  private:
    void on_request_impl(bhttp::verb method, beast::string_view methodText, beast::string_view target,
                         int version, error_code& ec) override {
        if (target.size() > kFieldLimit || methodText.size() > kFieldLimit) {
            ec = bhttp::error::header_limit;
            return;
        }
        message_.target(target);
        if (method != bhttp::verb::unknown)
            message_.method(method);
        else
            message_.method_string(methodText);
        message_.version(version);
    }
    void on_response_impl(int, beast::string_view, int, error_code& ec) override {
        ec = bhttp::error::bad_version;
    }
    void on_field_impl(bhttp::field name, beast::string_view nameText, beast::string_view value,
                       error_code& ec) override {
        if (name == bhttp::field::cookie) return;
        if (nameText.size() > kFieldLimit || value.size() > kFieldLimit) {
            ec = bhttp::error::header_limit;
            return;
        }
        if (headerDone_) return;  // trailers are not kept
        if (name == bhttp::field::transfer_encoding) {
            for (auto coding : bhttp::token_list{value}) {
                ++codings_;
                if (beast::iequals(coding, "chunked")) chunkedAt_ = codings_;
            }
        }
        message_.insert(name, nameText, value);
    }
    void on_header_impl(error_code& ec) override {
        headerDone_ = true;
        if (codings_ == 0) return;
        // Without a final "chunked" the body's end cannot be found; other codings before it
        // are ones this server does not decode.
        if (chunkedAt_ != codings_ || codings_ > 1) {
            unsupportedCoding_ = chunkedAt_ == codings_;
            ec = bhttp::error::bad_transfer_encoding;
        }
    }
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
        reader_.init(length, ec);
    }
    std::size_t on_body_impl(beast::string_view body, error_code& ec) override {
        return reader_.put(asio::buffer(body.data(), body.size()), ec);
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code& ec) override { ec = {}; }
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code& ec) override {
        return reader_.put(asio::buffer(body.data(), body.size()), ec);
    }
    void on_finish_impl(error_code& ec) override { reader_.finish(ec); }

    Message message_;
    bhttp::buffer_body::reader reader_{message_.base(), message_.body()};
    bool headerDone_ = false;
    bool unsupportedCoding_ = false;
    std::size_t codings_ = 0, chunkedAt_ = 0;
};

// The connection's stream as Beast's reads and writes want it.
class BeastStream {
  public:
    explicit BeastStream(Stream& stream) : stream_(stream) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, error_code& ec) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            asio::mutable_buffer b = *it;
            if (b.size() > 0) return stream_.readSome(static_cast<char*>(b.data()), b.size(), ec);
        }
        ec = {};
        return 0;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    // An answer's header comes as a dozen small buffers followed by its body: they are
    // handed over together, to leave in one write.
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        std::array<platform::SendPiece, platform::kSendPieces> pieces;
        std::size_t count = 0;
        for (auto it = asio::buffer_sequence_begin(buffers);
             it != asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
            asio::const_buffer b = *it;
            if (b.size() > 0) pieces[count++] = {static_cast<const char*>(b.data()), b.size()};
        }
        ec = {};
        return count == 0 ? 0 : stream_.writeSome(std::span(pieces.data(), count), ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

  private:
    Stream& stream_;
};

using OpenFile = platform::ReadableFile;

OpenFile openForReading(const std::filesystem::path& file) {
    auto opened = OpenFile::open(file);
    return opened ? std::move(*opened) : OpenFile();
}

// The raw request target split into its path (absolute form reduced to the path) and query.
struct Target {
    std::string path;
    std::string rawQuery;
};

std::optional<Target> splitTarget(std::string_view target) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        const auto authority = target.find("//") + 2;
        const auto slash = target.find_first_of("/?", authority);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        if (target.starts_with('?')) return Target{"/", std::string(target.substr(1))};
    }
    if (!target.starts_with('/')) return std::nullopt;
    const auto question = target.find('?');
    auto path = percentDecode(target.substr(0, question), false);
    if (!path) return std::nullopt;
    Target result{std::move(*path), ""};
    if (question != std::string_view::npos) result.rawQuery = std::string(target.substr(question + 1));
    return result;
}

class Connection;

class RequestImpl final : public Request {
  public:
    RequestImpl(Connection& connection, RequestParser& parser, Target target, const std::string& peer)
        : connection_(connection),
          parser_(parser),
          target_(std::move(target)),
          query_(Query::parse(target_.rawQuery)),
          peer_(peer),
          method_(parser.get().method_string()) {}

    std::string_view method() const override { return method_; }
    const std::string& path() const override { return target_.path; }
    std::string_view rawQuery() const override { return target_.rawQuery; }
    const Query& query() const override { return query_; }
    std::optional<std::string_view> header(std::string_view name) const override {
        const auto& fields = parser_.get();
        auto it = fields.find(name);
        if (it == fields.end()) return std::nullopt;
        std::string_view value = it->value();
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        return value;
    }
    const std::string& peer() const override { return peer_; }
    std::optional<std::uint64_t> contentLength() const override {
        if (auto length = parser_.content_length()) return *length;
        return std::nullopt;
    }
    Result<std::string> readBody(std::size_t limit) override;
    Result<std::uint64_t> readBodyChunks(std::uint64_t limit,
                                         const std::function<bool(std::string_view)>& sink) override;

  private:
    Connection& connection_;
    RequestParser& parser_;
    Target target_;
    Query query_;
    const std::string& peer_;
    std::string method_;
};

class ResponseImpl final : public Response {
  public:
    explicit ResponseImpl(Connection& connection, bool head) : connection_(connection), head_(head) {}

    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        if (!flushed_) fields_.set(name, value);
    }
    void removeHeader(std::string_view name) override {
        if (!flushed_) fields_.erase(name);
    }
    std::optional<std::string> header(std::string_view name) const override {
        if (auto value = fields_.find(name)) return std::string(*value);
        return std::nullopt;
    }
    void write(std::string_view bytes) override {
        if (!flushed_) body_.append(bytes);
    }
    void sendFile(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) override {
        if (flushed_) return;
        fileBody_ = true;
        filePath_ = file;
        openFile_ = OpenFile();
        fileOffset_ = offset;
        fileLength_ = length;
    }
    using Response::sendWholeFile;
    std::optional<platform::FileStatus> sendWholeFile(platform::ReadableFile opened) override {
        if (flushed_) return std::nullopt;
        const auto info = opened.status();
        if (!info || !info->isRegular) return std::nullopt;
        fileBody_ = true;
        filePath_.clear();
        openFile_ = std::move(opened);
        fileOffset_ = 0;
        fileLength_ = info->size;
        return *info;
    }
    void omitBody() override { omitBody_ = true; }
    void flush() override;
    void stream(const std::function<bool(const BodySink&)>& produce) override;
    // A Date field, unless the handler gave one.
    void stampDate();
    // The header as it goes out: the status line and the fields set.
    std::string headerText() const { return fields_.text(status_, reasonPhrase(status_)); }

    bool flushed() const { return flushed_; }
    bool failed() const { return failed_; }

  private:
    Connection& connection_;
    bool head_;
    int status_ = 200;
    HeaderFields fields_;
    std::string body_;
    bool fileBody_ = false;           // the body is a file's
    std::filesystem::path filePath_;  // the file sendFile names, opened when the answer goes
    OpenFile openFile_;               // the file of sendWholeFile, or the one sendFile names once opened
    std::uint64_t fileOffset_ = 0, fileLength_ = 0;
    bool omitBody_ = false;
    bool flushed_ = false;
    bool failed_ = false;
};

class Connection {
  public:
    Connection(Stream& stream, ConnectionHost& host, const void* id, const ServerLimits& limits)
        : stream_(stream), beast_(stream), host_(host), id_(id), limits_(limits) {}
    ~Connection() { giveLargeHeader(); }

    // Serves the requests that have arrived. True when the connection now waits for its
    // next request with none of it read; false when it has ended and closed. Never throws.
    bool serveArrived();

    // Body reading for RequestImpl.
    Result<std::uint64_t> readBody(RequestParser& parser, std::uint64_t limit,
                                   const std::function<bool(std::string_view)>& sink);
    Stream& stream() { return stream_; }
    BeastStream& beast() { return beast_; }
    bool keepAlive = true;

  private:
    // Reads one request and answers it; false when the connection is to close.
    bool serveOne();
    // Gives back what a large last request took, while the connection waits for the next.
    void rest();
    void giveLargeHeader();
    error_code readHeader(RequestParser& parser);
    bool answer(RequestParser& parser, Target target);
    void answerMalformed(int status);
    void finishBody(RequestParser& parser);

    Stream& stream_;
    BeastStream beast_;
    ConnectionHost& host_;
    const void* id_;
    const ServerLimits& limits_;
    beast::flat_buffer buffer_;
    bool continueSent_ = false;
    bool expectContinue_ = false;
    bool bodyTooLarge_ = false;  // a field of the body's trailer was over the limit
    bool largeHeader_ = false;   // holds the host's room for a large header
};

Result<std::string> RequestImpl::readBody(std::size_t limit) {
    std::string body;
    if (auto length = contentLength())
        body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)));
    auto result = readBodyChunks(limit, [&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    if (!result) return std::unexpected(result.error());
    return body;
}

Result<std::uint64_t> RequestImpl::readBodyChunks(std::uint64_t limit,
                                                  const std::function<bool(std::string_view)>& sink) {
    return connection_.readBody(parser_, limit, sink);
}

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
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) bodyTooLarge_ = true;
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

// The Date of an answer sent now, formatted once a second by each thread.
const std::string& dateNow() {
    thread_local std::time_t formattedAt = -1;
    thread_local std::string text;
    if (const std::time_t now = std::time(nullptr); now != formattedAt) {
        text = httpDate(now);
        formattedAt = now;
    }
    return text;
}

void ResponseImpl::stampDate() {
    if (!fields_.contains("Date")) fields_.set("Date", dateNow());
}

void ResponseImpl::flush() {
    if (flushed_) return;
    flushed_ = true;
    auto& stream = connection_.beast();
    stampDate();
    const bool noBody = status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200);
    if (!noBody) {
        if (fileBody_) {
            fields_.set("Content-Length", std::to_string(fileLength_));
        } else if (!omitBody_ || !fields_.contains("Content-Length")) {
            fields_.set("Content-Length", std::to_string(body_.size()));
        }
        if (!fields_.contains("Content-Type") && !body_.empty())
            fields_.set("Content-Type", sniffContentType(std::string_view(body_).substr(0, 512)));
    } else {
        fields_.erase("Content-Length");
    }
    if (!connection_.keepAlive) fields_.set("Connection", "close");
    const std::string head = headerText();

    const bool sendBody = !noBody && !head_ && !omitBody_;
    if (sendBody && fileBody_ && !openFile_.isOpen()) openFile_ = openForReading(filePath_);
    error_code ec;
    if (sendBody && fileBody_ && !openFile_.isOpen()) {
        failed_ = true;  // the file went away: no answer can be given any more
    } else if (sendBody && (!fileBody_ || fileLength_ <= kSmallFile)) {
        // Header and body in one write.
        std::string body = std::move(body_);
        if (fileBody_) {
            body.resize(static_cast<std::size_t>(fileLength_));
            if (!openFile_.readExactly(body.data(), body.size(), fileOffset_)) failed_ = true;
        }
        if (!failed_) {
            const std::array<asio::const_buffer, 2> whole{asio::buffer(head), asio::buffer(body)};
            asio::write(stream, whole, ec);
        }
    } else {
        asio::write(stream, asio::buffer(head), ec);
        if (!ec && sendBody && !connection_.stream().sendFile(openFile_, fileOffset_, fileLength_))
            failed_ = true;  // the file shrank or the client went: a short body, then close
    }
    if (ec) failed_ = true;
    if (failed_) connection_.keepAlive = false;
    openFile_ = OpenFile();
    body_.clear();
    body_.shrink_to_fit();
}

void ResponseImpl::stream(const std::function<bool(const BodySink&)>& produce) {
    if (flushed_) return;
    flushed_ = true;
    auto& stream = connection_.beast();
    stampDate();
    fields_.erase("Content-Length");
    fields_.set("Transfer-Encoding", "chunked");
    if (!connection_.keepAlive) fields_.set("Connection", "close");
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(headerText()), ec);
    bool complete = !ec;
    if (complete && !head_) {
        complete = produce([&](std::string_view piece) {
            if (piece.empty()) return true;
            char size[24];
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            const std::array<asio::const_buffer, 3> chunk{asio::buffer(size, static_cast<std::size_t>(n)),
                                                          asio::buffer(piece.data(), piece.size()),
                                                          asio::buffer("\r\n", 2)};
            asio::write(stream, chunk, ec);
            return !ec;
        });
        if (complete) asio::write(stream, asio::buffer("0\r\n\r\n", 5), ec);
    }
    if (!complete || ec) {
        failed_ = true;
        connection_.keepAlive = false;
    }
}

void Connection::answerMalformed(int status) {
    const std::string text = std::to_string(status) + " " + std::string(reasonPhrase(status));
    const std::string answer = "HTTP/1.1 " + text +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                               text;
    error_code ec;
    asio::write(beast_, asio::buffer(answer), ec);
}

// Reads a request header: into a small buffer, grown to the full header limit only with
// the host's room for a large header.
error_code Connection::readHeader(RequestParser& parser) {
    error_code ec;
    bhttp::read_header(beast_, buffer_, parser, ec);
    if (ec != bhttp::error::buffer_overflow || largeHeader_) return ec;
    if (!host_.takeLargeHeader()) return asio::error::no_memory;
    largeHeader_ = true;
    buffer_.max_size(kBufferLimit);
    bhttp::read_header(beast_, buffer_, parser, ec);
    return ec;
}

void Connection::giveLargeHeader() {
    if (!largeHeader_) return;
    largeHeader_ = false;
    host_.giveLargeHeader();
}

void Connection::rest() {
    if (buffer_.size() < kSmallHeader) {
        giveLargeHeader();
        buffer_.max_size(kSmallHeader);
        if (buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
    }
}

bool Connection::serveOne() {
    rest();
    RequestParser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    stream_.setReadDeadline(Stream::Clock::now() + limits_.headerTimeout);
    if (const error_code ec = readHeader(parser)) {
        if (ec == asio::error::no_memory)
            answerMalformed(503);
        else if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
            answerMalformed(431);
        else if (ec == bhttp::error::bad_transfer_encoding)
            answerMalformed(parser.unsupportedCoding() ? 501 : 400);
        else if (ec == asio::error::timed_out && buffer_.size() > 0)
            answerMalformed(408);
        else if (ec != bhttp::error::end_of_stream && ec != asio::error::eof &&
                 ec != asio::error::connection_reset && ec != asio::error::operation_aborted &&
                 ec != asio::error::timed_out && buffer_.size() > 0)
            answerMalformed(400);
        return false;
    }
    auto target = splitTarget(parser.get().target());
    if (!target) {
        answerMalformed(400);
        return false;
    }
    if (!host_.beginRequest(id_)) return false;
    const bool goOn = answer(parser, std::move(*target));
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
    bodyTooLarge_ = false;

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
    if (!res.flushed() && bodyTooLarge_) {
        answerMalformed(431);
        return false;
    }
    res.flush();
    return keepAlive && !res.failed();
}

bool Connection::serveArrived() {
    try {
        while (serveOne()) {
            if (buffer_.size() == 0) {
                rest();
                return true;
            }
        }
    } catch (const std::exception& e) {
        // Whatever went wrong, it costs this connection only.
        std::fprintf(stderr, "http: connection from %s ended: %s\n", stream_.peer().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "http: connection from %s ended by an unknown fault\n", stream_.peer().c_str());
    }
    // Given back before the last answer lingers, so that a next connection finds the room.
    giveLargeHeader();
    stream_.endSending();
    host_.closing(id_);
    stream_.close();
    return false;
}

}  // namespace

void serveConnection(Stream& stream, ConnectionHost& host, const void* id, const ServerLimits& limits) {
    Connection connection(stream, host, id, limits);
    while (connection.serveArrived()) {
    }
}

struct ServedConnection::Impl {
    Impl(std::unique_ptr<Stream> s, ConnectionHost& host, const void* id, const ServerLimits& limits)
        : stream(std::move(s)), connection(*stream, host, id, limits) {}
    std::unique_ptr<Stream> stream;
    Connection connection;
};

ServedConnection::ServedConnection(std::unique_ptr<Stream> stream, ConnectionHost& host, const void* id,
                                   const ServerLimits& limits)
    : impl_(std::make_unique<Impl>(std::move(stream), host, id, limits)) {}

ServedConnection::~ServedConnection() = default;

bool ServedConnection::serveArrived() {
    return impl_->connection.serveArrived();
}

}  // namespace http
