#include "http/connection.h"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <utility>

#include "http/http_date.h"
#include "http/percent.h"
#include "http/static_files.h"
#include "platform/served_file.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 1 << 20;  // larger headers are refused with 431
constexpr std::uint64_t kDrainLimit =
    1 << 20;  // unread bodies up to this are skipped, else the connection closes
constexpr std::size_t kChunk = 64 * 1024;
// File answers up to this size are read into memory and go out with their header in one
// write; larger ones are handed from the file to the socket by the kernel.
constexpr std::uint64_t kSmallFile = 64 * 1024;

using OpenFile = platform::ReadableFile;

OpenFile openForReading(const std::filesystem::path& file) {
    auto opened = OpenFile::open(file);
    return opened ? std::move(*opened) : OpenFile();
}

std::string peerText(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "";
    const auto address = endpoint.address();
    const std::string port = std::to_string(endpoint.port());
    return address.is_v6() ? "[" + address.to_string() + "]:" + port : address.to_string() + ":" + port;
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
    RequestImpl(Connection& connection, bhttp::request_parser<bhttp::buffer_body>& parser, Target target,
                const std::string& peer)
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
    bhttp::request_parser<bhttp::buffer_body>& parser_;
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
        auto it = fields_.find(name);
        if (it == fields_.end()) return std::nullopt;
        return std::string(it->value());
    }
    void write(std::string_view bytes) override {
        if (!flushed_) body_.append(bytes);
    }
    void sendFile(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) override {
        if (flushed_) return;
        file_ = file;
        openFile_ = OpenFile();
        fileOffset_ = offset;
        fileLength_ = length;
    }
    bool sendWholeFile(const std::filesystem::path& file) override {
        if (flushed_) return false;
        OpenFile opened = openForReading(file);
        if (!opened.isOpen()) return false;
        const auto info = opened.status();
        if (!info || !info->isRegular) return false;
        file_ = file;
        openFile_ = std::move(opened);
        fileOffset_ = 0;
        fileLength_ = info->size;
        return true;
    }
    void omitBody() override { omitBody_ = true; }
    void flush() override;

    bool flushed() const { return flushed_; }
    bool failed() const { return failed_; }

  private:
    Connection& connection_;
    bool head_;
    int status_ = 200;
    bhttp::fields fields_;
    std::string body_;
    std::optional<std::filesystem::path> file_;
    OpenFile openFile_;  // the file of sendWholeFile, or the one sendFile names once opened
    std::uint64_t fileOffset_ = 0, fileLength_ = 0;
    bool omitBody_ = false;
    bool flushed_ = false;
    bool failed_ = false;
};

class Connection {
  public:
    Connection(tcp::socket socket, ConnectionHost& host, const void* id)
        : socket_(std::move(socket)), host_(host), id_(id), peer_(peerText(socket_)) {}

    void run();

    // Body reading for RequestImpl.
    Result<std::uint64_t> readBody(bhttp::request_parser<bhttp::buffer_body>& parser, std::uint64_t limit,
                                   const std::function<bool(std::string_view)>& sink);
    tcp::socket& socket() { return socket_; }
    bool keepAlive = true;

  private:
    bool serveOne();
    void lingerBeforeClose();
    void answerMalformed(int status);
    void finishBody(bhttp::request_parser<bhttp::buffer_body>& parser);

    tcp::socket socket_;
    ConnectionHost& host_;
    const void* id_;
    std::string peer_;
    beast::flat_buffer buffer_;
    bool continueSent_ = false;
    bool expectContinue_ = false;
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

Result<std::uint64_t> Connection::readBody(bhttp::request_parser<bhttp::buffer_body>& parser,
                                           std::uint64_t limit,
                                           const std::function<bool(std::string_view)>& sink) {
    if (expectContinue_ && !continueSent_ && !parser.is_done()) {
        continueSent_ = true;
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
        if (ec) return makeError(ec.message());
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
        boost::system::error_code ec;
        bhttp::read(socket_, buffer_, parser, ec);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) {
            keepAlive = false;
            return makeError(ec.message());
        }
        const std::size_t got = want - parser.get().body().size;
        total += got;
        if (got > 0 && !sink(std::string_view(chunk.data(), got))) break;
    }
    return total;
}

void Connection::finishBody(bhttp::request_parser<bhttp::buffer_body>& parser) {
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

void ResponseImpl::flush() {
    if (flushed_) return;
    flushed_ = true;
    auto& socket = connection_.socket();

    bhttp::response<bhttp::empty_body> message;
    message.version(11);
    message.result(static_cast<unsigned>(status_));
    message.reason(reasonPhrase(status_));
    for (const auto& field : fields_) message.set(field.name_string(), field.value());
    if (message.find(bhttp::field::date) == message.end())
        message.set(bhttp::field::date, httpDate(std::time(nullptr)));
    const bool noBody = status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200);
    if (!noBody) {
        if (file_) {
            message.content_length(fileLength_);
        } else if (!omitBody_ || message.find(bhttp::field::content_length) == message.end()) {
            message.content_length(body_.size());
        }
        if (message.find(bhttp::field::content_type) == message.end() && !body_.empty())
            message.set(bhttp::field::content_type, sniffContentType(std::string_view(body_).substr(0, 512)));
    } else {
        message.erase(bhttp::field::content_length);
    }
    if (!connection_.keepAlive) message.set(bhttp::field::connection, "close");
    message.keep_alive(connection_.keepAlive);

    const bool sendBody = !noBody && !head_ && !omitBody_;
    if (sendBody && file_ && !openFile_.isOpen()) openFile_ = openForReading(*file_);
    boost::system::error_code ec;
    if (sendBody && file_ && !openFile_.isOpen()) {
        failed_ = true;  // the file went away: no answer can be given any more
    } else if (sendBody && (!file_ || fileLength_ <= kSmallFile)) {
        // Header and body in one write.
        std::string body = std::move(body_);
        if (file_) {
            body.resize(static_cast<std::size_t>(fileLength_));
            if (!openFile_.readExactly(body.data(), body.size(), fileOffset_)) failed_ = true;
        }
        if (!failed_) {
            bhttp::response<bhttp::string_body> whole(std::move(message.base()), std::move(body));
            bhttp::write(socket, whole, ec);
        }
    } else {
        bhttp::response_serializer<bhttp::empty_body> serializer(message);
        bhttp::write_header(socket, serializer, ec);
        if (!ec && sendBody &&
            !openFile_.sendTo(static_cast<std::intptr_t>(socket.native_handle()), fileOffset_, fileLength_))
            failed_ = true;  // the file shrank or the client went: a short body, then close
    }
    if (ec) failed_ = true;
    if (failed_) connection_.keepAlive = false;
    openFile_ = OpenFile();
    body_.clear();
    body_.shrink_to_fit();
}

void Connection::answerMalformed(int status) {
    const std::string text = std::to_string(status) + " " + std::string(reasonPhrase(status));
    const std::string answer = "HTTP/1.1 " + text +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                               text;
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(answer), ec);
}

bool Connection::serveOne() {
    bhttp::request_parser<bhttp::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    bhttp::read_header(socket_, buffer_, parser, ec);
    if (ec) {
        if (ec == bhttp::error::header_limit)
            answerMalformed(431);
        else if (ec != bhttp::error::end_of_stream && ec != asio::error::eof &&
                 ec != asio::error::connection_reset && ec != asio::error::operation_aborted &&
                 buffer_.size() > 0)
            answerMalformed(400);
        return false;
    }
    auto target = splitTarget(parser.get().target());
    if (!target) {
        answerMalformed(400);
        return false;
    }
    if (!host_.beginRequest(id_)) return false;

    const auto& request = parser.get();
    keepAlive = request.keep_alive();
    auto expect = request.find(bhttp::field::expect);
    expectContinue_ = expect != request.end() && beast::iequals(expect->value(), "100-continue");
    continueSent_ = false;

    const bool head = request.method() == bhttp::verb::head;
    RequestImpl req(*this, parser, std::move(*target), peer_);
    ResponseImpl res(*this, head);
    try {
        host_.handle(req, res);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "http: panic serving %s: %s\n", peer_.c_str(), e.what());
        if (!res.flushed()) {
            ResponseImpl fallback(*this, head);
            fallback.setStatus(500);
            fallback.setHeader("Content-Type", "text/plain; charset=utf-8");
            fallback.write("500 Internal Server Error\n");
            keepAlive = false;
            fallback.flush();
            host_.endRequest(id_);
            return false;
        }
    }
    if (!res.flushed()) {
        // Skip what is left of the body before answering, so the answer can say whether the
        // connection stays open.
        finishBody(parser);
        res.flush();
    } else {
        finishBody(parser);
    }
    const bool goOn = host_.endRequest(id_);
    return goOn && keepAlive && !res.failed();
}

// Closing a socket that still holds unread request bytes resets the connection, and the
// client may lose the answer it has not read yet. So the rest of what the client sends is
// read and dropped for a moment, until it closes its side.
void Connection::lingerBeforeClose() {
    platform::drainSocket(static_cast<std::intptr_t>(socket_.native_handle()));
}

void Connection::run() {
    while (serveOne()) {
    }
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    lingerBeforeClose();
    host_.closing(id_);
    socket_.close(ec);
}

}  // namespace

void serveConnection(tcp::socket socket, ConnectionHost& host, const void* id) {
    Connection connection(std::move(socket), host, id);
    connection.run();
}

}  // namespace http
