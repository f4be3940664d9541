// In-memory requests and answers, and a grabber that makes up its pictures, for the
// recording's behaviour without a desktop.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "http/message.h"
#include "screenrec/grabber.h"

namespace screenrec::testing {

class FakeRequest : public http::Request {
  public:
    FakeRequest(std::string method, std::string target, std::string body = "",
                std::string peer = "127.0.0.1:5000")
        : method_(std::move(method)), body_(std::move(body)), peer_(std::move(peer)) {
        const auto q = target.find('?');
        path_ = target.substr(0, q);
        if (q != std::string::npos) raw_ = target.substr(q + 1);
        query_ = http::Query::parse(raw_);
        headers_["host"] = "127.0.0.1:8417";
    }
    std::string_view method() const override { return method_; }
    const std::string& path() const override { return path_; }
    std::string_view rawQuery() const override { return raw_; }
    const http::Query& query() const override { return query_; }
    std::optional<std::string_view> header(std::string_view name) const override {
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = headers_.find(lower);
        if (it == headers_.end()) return std::nullopt;
        return std::string_view(it->second);
    }
    const std::string& peer() const override { return peer_; }
    std::optional<std::uint64_t> contentLength() const override { return body_.size(); }
    Result<std::string> readBody(std::size_t limit) override { return body_.substr(0, limit); }
    Result<std::uint64_t> readBodyChunks(std::uint64_t limit,
                                         const std::function<bool(std::string_view)>& sink) override {
        const std::string piece = body_.substr(0, limit);
        sink(piece);
        return piece.size();
    }

  private:
    std::string method_, path_, raw_, body_, peer_;
    http::Query query_;
    std::map<std::string, std::string> headers_;
};

class FakeResponse : public http::Response {
  public:
    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        headers_[std::string(name)] = value;
    }
    void removeHeader(std::string_view name) override { headers_.erase(std::string(name)); }
    std::optional<std::string> header(std::string_view name) const override {
        auto it = headers_.find(std::string(name));
        return it == headers_.end() ? std::nullopt : std::optional(it->second);
    }
    void write(std::string_view bytes) override { body_ += bytes; }
    void sendFile(const std::filesystem::path& file, std::uint64_t, std::uint64_t) override { sent_ = file; }
    void omitBody() override {}
    void flush() override {}
    const std::string& body() const { return body_; }
    const std::filesystem::path& sentFile() const { return sent_; }

  private:
    int status_ = 200;
    std::map<std::string, std::string> headers_;
    std::string body_;
    std::filesystem::path sent_;
};

// What the test sees of its grabbers.
struct FakeScreen {
    std::atomic<int> grabs = 0;
    std::atomic<int> closed = 0;
    std::atomic<bool> changing = true;  // each picture differs from the last
    std::atomic<bool> failing = false;  // the window is minimised
    int width = 40, height = 24;
};

class FakeGrabber : public ScreenGrabber {
  public:
    explicit FakeGrabber(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {}
    Result<Picture> Grab() override {
        const int n = ++screen_->grabs;
        if (screen_->failing) return makeError(kWindowNotFound);
        Picture p;
        p.width = screen_->width;
        p.height = screen_->height;
        p.rgba.assign(static_cast<std::size_t>(p.width) * p.height * 4,
                      static_cast<std::uint8_t>(screen_->changing ? n : 7));
        return p;
    }
    void Close() override { ++screen_->closed; }

  private:
    std::shared_ptr<FakeScreen> screen_;
};

}  // namespace screenrec::testing
