// A request and answer in memory, for handler behaviour that a real client cannot
// produce (a body without a declared length, a body fed piece by piece).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "http/message.h"

namespace store::testing {

// Lets a test call a handler directly, without a socket, and inspect what it read and wrote. The
// request produces its body by repeating one piece, so a huge body needs little memory, and counts
// the bytes it hands to the handler. The response gathers status, headers and body in memory.
// streamBody has to be called before the handler runs; without it the body is empty.
class FakeRequest : public http::Request {
  public:
    FakeRequest(std::string method, std::string rawQuery)
        : method_(std::move(method)), raw_(std::move(rawQuery)) {
        // Parses the member, because the parameter has already been moved from.
        query_ = http::Query::parse(raw_);
    }
    // The body arrives as `pieces` pieces of `piece`, with no declared length.
    void streamBody(std::string piece, std::uint64_t pieces) {
        piece_ = std::move(piece);
        pieces_ = pieces;
    }
    std::uint64_t bytesHandedOver() const { return handedOver_; }

    std::string_view method() const override { return method_; }
    const std::string& path() const override { return path_; }
    std::string_view rawQuery() const override { return raw_; }
    const http::Query& query() const override { return query_; }
    std::optional<std::string_view> header(std::string_view) const override { return std::nullopt; }
    const std::string& peer() const override { return peer_; }
    std::optional<std::uint64_t> contentLength() const override { return std::nullopt; }
    // Collects the chunks into one string. A body longer than the limit is cut there and returned
    // as a success.
    Result<std::string> readBody(std::size_t limit) override {
        std::string body;
        (void)readBodyChunks(limit, [&](std::string_view bytes) {
            body += bytes;
            return true;
        });
        return body;
    }
    Result<std::uint64_t> readBodyChunks(std::uint64_t limit,
                                         const std::function<bool(std::string_view)>& sink) override {
        // The last piece is shortened to fit: with pieces of 4 bytes and a limit of 10, the sink
        // gets 4, 4 and 2. The byte count carries over between calls, so a later call measures its
        // limit against the total so far.
        for (std::uint64_t i = 0; i < pieces_ && handedOver_ < limit; ++i) {
            std::string_view bytes = std::string_view(piece_).substr(0, limit - handedOver_);
            // Counted before the sink runs, so a piece that the sink refuses is included in the
            // total.
            handedOver_ += bytes.size();
            if (!sink(bytes)) break;
        }
        return handedOver_;
    }

  private:
    std::string method_, raw_, path_ = "/", peer_ = "127.0.0.1:1", piece_;
    http::Query query_;
    std::uint64_t pieces_ = 0, handedOver_ = 0;
};

class FakeResponse : public http::Response {
  public:
    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        // A repeated name replaces the earlier value, and names are matched with their exact case.
        headers_[std::string(name)] = value;
    }
    void removeHeader(std::string_view name) override { headers_.erase(std::string(name)); }
    std::optional<std::string> header(std::string_view name) const override {
        auto it = headers_.find(std::string(name));
        return it == headers_.end() ? std::nullopt : std::optional(it->second);
    }
    void write(std::string_view bytes) override { body_ += bytes; }
    // File sending is a stub: nothing reaches body(), so this class suits handlers that answer
    // through write.
    void sendFile(const std::filesystem::path&, std::uint64_t, std::uint64_t) override {}
    bool sendWholeFile(const std::filesystem::path&) override { return false; }
    void omitBody() override {}
    void flush() override {}
    const std::string& body() const { return body_; }

  private:
    int status_ = 200;
    std::map<std::string, std::string> headers_;
    std::string body_;
};

}  // namespace store::testing
