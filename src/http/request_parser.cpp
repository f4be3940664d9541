#include "http/request_parser.h"

#include <boost/asio/buffer.hpp>

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

// The parser stores a field in at most this many bytes (name or value).
constexpr std::size_t kFieldLimit = 65533;

}  // namespace

void RequestParser::on_request_impl(bhttp::verb method, string_view methodText, string_view target,
                                    int version, error_code& ec) {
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

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
    ec = bhttp::error::bad_version;
}

void RequestParser::on_field_impl(bhttp::field name, string_view nameText, string_view value,
                                  error_code& ec) {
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

void RequestParser::on_header_impl(error_code& ec) {
    headerDone_ = true;
    if (codings_ == 0) return;
    // Without a final "chunked" the body's end cannot be found; other codings before it
    // are ones this server does not decode.
    if (chunkedAt_ != codings_ || codings_ > 1) {
        unsupportedCoding_ = chunkedAt_ == codings_;
        ec = bhttp::error::bad_transfer_encoding;
    }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) {
    reader_.init(length, ec);
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
    return reader_.put(asio::buffer(body.data(), body.size()), ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) {
    ec = {};
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
    return reader_.put(asio::buffer(body.data(), body.size()), ec);
}

void RequestParser::on_finish_impl(error_code& ec) {
    reader_.finish(ec);
}

}  // namespace http
