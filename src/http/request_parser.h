// The request parser of a connection. Internal to the HTTP layer.
#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>

namespace http {

// Beast's request parser with three rules of ours. "Cookie" fields are dropped (this server
// uses no cookies, and a browser may send many kilobytes of another local program's); a
// field too long to store is refused like a too large header instead of throwing; and
// "chunked" is the only transfer coding taken.
class RequestParser final : public boost::beast::http::basic_parser<true> {
  public:
    using Message = boost::beast::http::request<boost::beast::http::buffer_body>;
    Message& get() { return message_; }
    const Message& get() const { return message_; }
    // The header named a transfer coding other than "chunked" before a final "chunked".
    bool unsupportedCoding() const { return unsupportedCoding_; }

  private:
    using error_code = boost::system::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                         int version, error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code& ec) override;
    void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                       error_code& ec) override;
    void on_header_impl(error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
    std::size_t on_body_impl(string_view body, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
    void on_finish_impl(error_code& ec) override;

    Message message_;
    boost::beast::http::buffer_body::reader reader_{message_.base(), message_.body()};
    bool headerDone_ = false;
    bool unsupportedCoding_ = false;
    std::size_t codings_ = 0, chunkedAt_ = 0;
};

}  // namespace http
