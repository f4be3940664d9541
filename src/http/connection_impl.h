// One connection's request loop: reads requests one after another and answers them.
// Internal to the HTTP layer.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "http/beast_stream.h"
#include "http/connection.h"
#include "http/limits.h"
#include "http/request_impl.h"
#include "http/request_parser.h"

namespace http {

// Reads the requests of one stream, hands each to the host and sends its answer.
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
    boost::system::error_code readHeader(RequestParser& parser);
    bool answer(RequestParser& parser, Target target);
    void answerMalformed(int status);
    void finishBody(RequestParser& parser);

    Stream& stream_;
    BeastStream beast_;
    ConnectionHost& host_;
    const void* id_;
    const ServerLimits& limits_;
    boost::beast::flat_buffer buffer_;
    bool continueSent_ = false;
    bool expectContinue_ = false;
    bool bodyTooLarge_ = false;  // a field of the body's trailer was over the limit
    bool largeHeader_ = false;   // holds the host's room for a large header
};

}  // namespace http
