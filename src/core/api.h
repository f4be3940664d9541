// Answer conventions shared by the JSON API handlers.
#pragma once

#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace core {

// Sets the cross-origin headers: Allow-Origin only for the program's own origins,
// Allow-Methods to `methods`, Allow-Headers to the headers the page sends (with the
// version conditions of reads and saves), Expose-Headers to the version headers.
void setCORSHeaders(const http::Request& req, http::Response& res, std::string_view methods);

// Answers status with {"error":message} as JSON (no line end).
void jsonError(http::Response& res, int status, std::string_view message);

// Answers an operation's error with its status, or 500 when the operation left it open.
void jsonError(http::Response& res, const Error& error);

// Answers 200 {"ok":true}.
void writeOk(http::Response& res);

// Answers a finished operation: {"ok":true}, or its error as jsonError does.
void answer(http::Response& res, const Status& result);

// Answers 200 with a JSON body the caller built.
void writeJson(http::Response& res, std::string_view body);

// The common start of an API handler: cross-origin headers and the JSON content type.
// Gives back true when the request was a pre-flight (OPTIONS), already answered 204.
bool beginApi(const http::Request& req, http::Response& res, std::string_view methods);

// True when one of the listed methods ("GET, POST, OPTIONS" form) is the request's.
bool methodIn(const http::Request& req, std::initializer_list<std::string_view> methods);

}  // namespace core
