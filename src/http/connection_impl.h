// One connection's request loop: reads requests one after another and answers them.
// Internal to the HTTP layer.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "http/beast_stream.h"
#include "http/connection.h"
#include "http/limits.h"
#include "http/open_answer.h"
#include "http/request_impl.h"
#include "http/request_parser.h"

namespace http {

// Reads the requests of one stream, hands each to the host and sends its answer. A header
// is read from what has arrived, never waiting for more: an unfinished one stays in the
// buffer and the parser until the stream has more.
class Connection {
  public:
    // `owner`, when given, owns the stream, which an answer kept open may then take over.
    Connection(Stream& stream, ConnectionHost& host, const void* id, const ServerLimits& limits,
               std::shared_ptr<Stream> owner = nullptr)
        : stream_(stream), beast_(stream), host_(host), id_(id), limits_(limits), owner_(std::move(owner)) {
        waitForRequest();
    }
    ~Connection() { giveLargeHeader(); }

    // Serves the requests that have arrived. True when the connection now waits for more
    // (see waiting()); false when it has ended and closed. Never throws.
    bool serveArrived();
    const Waiting& waiting() const { return waiting_; }
    // Answers an unfinished header 408 without waiting for the stream, and ends sending.
    void expire();

    // Body reading for RequestImpl.
    Result<std::uint64_t> readBody(RequestParser& parser, std::uint64_t limit,
                                   const std::function<bool(std::string_view)>& sink);
    Stream& stream() { return stream_; }
    BeastStream& beast() { return beast_; }
    bool keepAlive = true;
    // For ResponseImpl::keepOpen: the answer that takes the stream once the request is done.
    bool canHandOver() const { return owner_ != nullptr && !handed_; }
    std::shared_ptr<OpenAnswer> handOver();

  private:
    enum class Header { whole, partial, refused };

    // Serves the requests whose headers have arrived; true when the connection waits for
    // more of the next one, false when it is to close.
    bool serveRequests();
    // Parses what has arrived of the next header; `refused` when the connection is to close
    // (after an answer saying why, where one is due).
    Header readHeader();
    Header refuseHeader(boost::system::error_code ec);
    // Makes room for a header beyond the small buffer; false when there is none.
    bool growHeaderRoom();
    // Answers the request whose header is whole; false when the connection is to close.
    bool serveRequest();
    bool answer(RequestParser& parser, Target target);
    void answerMalformed(int status);
    void finishBody(RequestParser& parser);
    // Gives back what a large last request took, and waits for the next request.
    void waitForRequest();
    void giveLargeHeader();
    // Ends sending after the last answer; the connection then drops what the client sends.
    void end();
    // Drops what has arrived; true while the client has not closed its side.
    bool dropArrived();

    Stream& stream_;
    BeastStream beast_;
    ConnectionHost& host_;
    const void* id_;
    const ServerLimits& limits_;
    boost::beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;  // the request being read, from its first byte
    Waiting waiting_;
    bool ended_ = false;  // the last answer is out
    bool continueSent_ = false;
    bool expectContinue_ = false;
    int bodyFault_ = 0;         // the status owed for a body the client failed to send
    bool largeHeader_ = false;  // holds the host's room for a large header
    std::shared_ptr<Stream> owner_;
    std::shared_ptr<HandedAnswer> handed_;  // the answer kept open, given the stream at the end
};

}  // namespace http
