// Request parsing shared by the store's handlers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "http/message.h"
#include "json/reader.h"

namespace store {

// The request body, read up to `limit` bytes, as a JSON object; nothing when it cannot
// be read or is not a JSON object (a body cut off at the limit fails to parse).
std::optional<json::ObjectReader> readObjectBody(http::Request& req, std::size_t limit);

// The three query parameters that name a file ("" when absent).
struct FileQuery {
    std::string notebook;
    std::string section;
    std::string file;
};
FileQuery fileQuery(const http::Request& req);

}  // namespace store
