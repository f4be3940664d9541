#include "http/response_impl.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <ctime>

#include "http/connection_impl.h"
#include "http/http_date.h"
#include "http/static_files.h"

namespace http {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using OpenFile = platform::ReadableFile;

namespace {

// File answers up to this size are read into memory and go out with their header in one
// write; larger ones are handed from the file to the stream (by the kernel for sockets).
constexpr std::uint64_t kSmallFile = 64 * 1024;

OpenFile openForReading(const std::filesystem::path& file) {
    auto opened = OpenFile::open(file);
    return opened ? std::move(*opened) : OpenFile();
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

}  // namespace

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

std::shared_ptr<OpenAnswer> ResponseImpl::keepOpen() {
    if (flushed_ || head_ || !connection_.canHandOver()) return nullptr;
    stampDate();
    fields_.erase("Content-Length");
    fields_.erase("Transfer-Encoding");
    fields_.set("Connection", "close");
    error_code ec;
    asio::write(connection_.beast(), asio::buffer(headerText()), ec);
    flushed_ = true;
    connection_.keepAlive = false;
    if (ec) {
        failed_ = true;
        return nullptr;
    }
    return connection_.handOver();
}

}  // namespace http
