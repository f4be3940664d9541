// The request as a connection hands it to its handler. Internal to the HTTP layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/message.h"
#include "http/request_parser.h"

namespace http {

class Connection;

// The raw request target split into its path (absolute form reduced to the path) and query.
struct Target {
    std::string path;
    std::string rawQuery;
};

std::optional<Target> splitTarget(std::string_view target);

// A request read by a connection: its header as parsed, its body read when the handler asks.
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

}  // namespace http
