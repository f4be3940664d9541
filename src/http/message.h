// The request and answer as handlers see them. No Boost here: the server behind these
// interfaces is the only code that knows Beast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/served_file.h"

namespace http {

// Query parameters in the order they appear, decoded ("+" is a space); a pair with a bad
// escape is left out, as browsers and most servers do.
class Query {
  public:
    static Query parse(std::string_view raw);
    // The first value given for key, or "" when there is none.
    std::string get(std::string_view key) const;
    bool has(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

class Request {
  public:
    virtual ~Request() = default;
    // The method exactly as sent ("GET", "OPTIONS", or any other token).
    virtual std::string_view method() const = 0;
    // The decoded path, always beginning with "/".
    virtual const std::string& path() const = 0;
    // The raw query string without the "?".
    virtual std::string_view rawQuery() const = 0;
    virtual const Query& query() const = 0;
    // The first value of a header, names compared without regard to case, surrounding
    // white space removed.
    virtual std::optional<std::string_view> header(std::string_view name) const = 0;
    // The connection's remote address as host:port ("127.0.0.1:5123", "[::1]:5123").
    virtual const std::string& peer() const = 0;
    // The declared body length, when the request gives one.
    virtual std::optional<std::uint64_t> contentLength() const = 0;
    // Reads the body up to `limit` bytes; the rest is never read into memory and never
    // reaches the next request. Fails only when the connection fails.
    virtual Result<std::string> readBody(std::size_t limit) = 0;
    // Reads the body in pieces, up to `limit` bytes, handing each piece to `sink`; stops
    // early when `sink` returns false. Gives back the number of bytes handed over.
    virtual Result<std::uint64_t> readBodyChunks(std::uint64_t limit,
                                                 const std::function<bool(std::string_view)>& sink) = 0;
};

// An answer that goes on after its handler has returned (a stream of events): its header is
// out, and its body is written from any thread, with no worker held for it. The body ends
// when the connection closes.
class OpenAnswer {
  public:
    virtual ~OpenAnswer() = default;
    // Writes what the client takes now and keeps the rest for the next call, never waiting;
    // false once the answer has ended: closed, the client gone, or more than
    // kOpenAnswerBacklog bytes it has not taken.
    virtual bool send(std::string_view bytes) = 0;
    // Ends the answer: the connection closes.
    virtual void close() = 0;
};
inline constexpr std::size_t kOpenAnswerBacklog = 256 * 1024;

class Response {
  public:
    virtual ~Response() = default;
    virtual void setStatus(int status) = 0;
    virtual int status() const = 0;
    // Replaces every value of the header.
    virtual void setHeader(std::string_view name, std::string_view value) = 0;
    virtual void removeHeader(std::string_view name) = 0;
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    // Appends to the body.
    virtual void write(std::string_view bytes) = 0;
    // Answers with `length` bytes of a file from `offset` instead of a body in memory.
    virtual void sendFile(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) = 0;
    // Answers with the whole regular file at `file`, opened now: the answer is that file as
    // it is when opened, whatever later replaces it, streamed rather than held in memory.
    // Gives the status of the opened file, which describes exactly the bytes sent;
    // nothing (the answer unchanged) when it is missing, a folder, or cannot be read.
    std::optional<platform::FileStatus> sendWholeFile(const std::filesystem::path& file);
    // The same with a file the caller has opened.
    virtual std::optional<platform::FileStatus> sendWholeFile(platform::ReadableFile file) = 0;
    // Receives the pieces of a streamed body; false once the client has gone.
    using BodySink = std::function<bool(std::string_view)>;
    // Answers with a body made while it is sent: the header goes out now (the body
    // chunked), then `produce` hands the body to the sink piece by piece. When `produce`
    // gives back false the body is left unfinished and the connection closed, so the
    // client sees the failure. This default keeps the body in memory instead.
    virtual void stream(const std::function<bool(const BodySink&)>& produce);
    // Sends the header now (the status and fields set, "Connection: close", no length) and
    // hands the connection over to the answer given back, which writes the body after the
    // handler has returned. Null where the connection cannot be handed over, or the header
    // could not be sent: the answer then goes on as an ordinary one.
    virtual std::shared_ptr<OpenAnswer> keepOpen() { return nullptr; }
    // Sends no body but keeps the Content-Length header the handler set (HEAD).
    virtual void omitBody() = 0;
    // Sends the answer now; later changes are ignored. Used when the handler has work
    // to do after the client has its answer.
    virtual void flush() = 0;
};

using Handler = std::function<void(Request&, Response&)>;

// The reason phrase of a status code ("Forbidden" for 403).
std::string_view reasonPhrase(int status);

}  // namespace http
