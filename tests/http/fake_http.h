// A request and answer in memory, for handler behaviour that a real client cannot
// produce (a body without a declared length, a body fed piece by piece, a peer on
// another computer) and for rules that look at a request alone.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "http/message.h"

namespace http::testing {

class FakeRequest : public http::Request {
  public:
    FakeRequest(std::string method, std::string rawQuery)
        : method_(std::move(method)), raw_(std::move(rawQuery)) {
        // Parses the member, as the parameter has already been moved from.
        query_ = http::Query::parse(raw_);
    }
    // The body arrives as `pieces` pieces of `piece`, with no declared length.
    void streamBody(std::string piece, std::uint64_t pieces) {
        piece_ = std::move(piece);
        pieces_ = pieces;
    }
    // Counts bytes over all reads, so a test can see how much of a body a handler took before it
    // stopped.
    std::uint64_t bytesHandedOver() const { return handedOver_; }
    void setPeer(std::string peer) { peer_ = std::move(peer); }
    void setPath(std::string path) { path_ = std::move(path); }
    void setHeader(std::string name, std::string value) {
        headers_.emplace_back(std::move(name), std::move(value));
    }
    // The body arrives whole, with its length declared.
    void setBody(std::string body) {
        // The size is taken before the move, which leaves the string's content unspecified. An
        // empty body declares length 0 and still reaches the sink once, as an empty piece.
        declared_ = body.size();
        streamBody(std::move(body), 1);
    }

    std::string_view method() const override { return method_; }
    const std::string& path() const override { return path_; }
    std::string_view rawQuery() const override { return raw_; }
    const http::Query& query() const override { return query_; }
    // Names match without regard to case, and the first of several equal names wins. The returned
    // view points into headers_, so a later setHeader may invalidate it.
    std::optional<std::string_view> header(std::string_view name) const override {
        for (const auto& [key, value] : headers_) {
            if (base::equalFold(key, name)) return value;
        }
        return std::nullopt;
    }
    const std::string& peer() const override { return peer_; }
    std::optional<std::uint64_t> contentLength() const override { return declared_; }
    Result<std::string> readBody(std::size_t limit) override {
        std::string body;
        (void)readBodyChunks(limit, [&](std::string_view bytes) {
            body += bytes;
            return true;
        });
        return body;
    }
    // Stops at the limit without an error. With pieces of 4 bytes, three of them and a limit of
    // 10, the sink gets 4, 4 and 2 bytes and the result is 10.
    Result<std::uint64_t> readBodyChunks(std::uint64_t limit,
                                         const std::function<bool(std::string_view)>& sink) override {
        for (std::uint64_t i = 0; i < pieces_ && handedOver_ < limit; ++i) {
            std::string_view bytes = std::string_view(piece_).substr(0, limit - handedOver_);
            // Counted before the sink runs, so a piece on which the sink returns false is included
            // in the total.
            handedOver_ += bytes.size();
            if (!sink(bytes)) break;
        }
        return handedOver_;
    }

  private:
    std::string method_, raw_, path_ = "/", peer_ = "127.0.0.1:1", piece_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::optional<std::uint64_t> declared_;
    http::Query query_;
    std::uint64_t pieces_ = 0, handedOver_ = 0;
};

// Records what a handler answers so a test can inspect it; nothing is sent, and the status is 200
// until set.
class FakeResponse : public http::Response {
  public:
    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        // Replaces an earlier value, unlike the request's setHeader. Names are compared exactly
        // here, so a test must look a header up in the case the handler used.
        headers_[std::string(name)] = value;
    }
    void removeHeader(std::string_view name) override { headers_.erase(std::string(name)); }
    std::optional<std::string> header(std::string_view name) const override {
        auto it = headers_.find(std::string(name));
        return it == headers_.end() ? std::nullopt : std::optional(it->second);
    }
    void write(std::string_view bytes) override { body_ += bytes; }
    // Keeps only the path; the two numbers are dropped and the file is not opened, so body() stays
    // as it was.
    void sendFile(const std::filesystem::path& file, std::uint64_t, std::uint64_t) override { sent_ = file; }
    using Response::sendWholeFile;
    // Takes the file and reports no status; neither body() nor sentFile() shows that it was
    // called.
    std::optional<platform::FileStatus> sendWholeFile(platform::ReadableFile) override {
        return std::nullopt;
    }
    // Has no effect here: body() still holds whatever the handler wrote.
    void omitBody() override {}
    void flush() override {}
    const std::string& body() const { return body_; }
    // The file handed to sendFile, if any.
    const std::filesystem::path& sentFile() const { return sent_; }

  private:
    int status_ = 200;
    std::map<std::string, std::string> headers_;
    std::string body_;
    std::filesystem::path sent_;
};

}  // namespace http::testing
