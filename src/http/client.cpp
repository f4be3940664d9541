#include "http/client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

std::string ClientResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (beast::iequals(k, name)) return v;
    return {};
}

namespace {

asio::awaitable<ClientResponse> exchange(const ClientRequest& request) {
    auto executor = co_await asio::this_coro::executor;
    beast::tcp_stream stream(executor);
    // One deadline for the whole exchange: connecting, sending and reading the answer.
    stream.expires_after(request.timeout);

    asio::ip::tcp::resolver resolver(executor);
    auto endpoints =
        co_await resolver.async_resolve(request.host, std::to_string(request.port), asio::use_awaitable);
    co_await stream.async_connect(endpoints, asio::use_awaitable);

    bhttp::request<bhttp::string_body> message;
    message.method_string(request.method);
    message.target(request.target);
    message.version(11);
    message.set(bhttp::field::host, request.host + ":" + std::to_string(request.port));
    for (const auto& [name, value] : request.headers) message.set(name, value);
    message.body() = request.body;
    message.prepare_payload();
    if (request.method == "POST" || request.method == "PUT") message.content_length(request.body.size());
    co_await bhttp::async_write(stream, message, asio::use_awaitable);

    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    if (request.method == "HEAD") parser.skip(true);
    co_await bhttp::async_read(stream, buffer, parser, asio::use_awaitable);

    const auto& answer = parser.get();
    ClientResponse response;
    response.status = static_cast<int>(answer.result_int());
    response.reason = std::string(answer.reason());
    for (const auto& field : answer) response.headers.emplace_back(field.name_string(), field.value());
    response.body = answer.body();
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    co_return response;
}

}  // namespace

Result<ClientResponse> fetch(const ClientRequest& request) {
    asio::io_context context;
    std::optional<Result<ClientResponse>> outcome;
    asio::co_spawn(context, exchange(request), [&](std::exception_ptr error, ClientResponse response) {
        if (!error) {
            outcome.emplace(std::move(response));
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const boost::system::system_error& e) {
            outcome.emplace(makeError(e.code() == beast::error::timeout ? "timeout" : e.code().message()));
        } catch (const std::exception& e) {
            outcome.emplace(makeError(e.what()));
        }
    });
    context.run();
    return std::move(*outcome);
}

}  // namespace http
