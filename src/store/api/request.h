// Request parsing shared by the store's handlers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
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

// A page file or PDF that a request names, with its path in the store.
struct FileTarget {
    FileQuery query;
    std::filesystem::path path;
};
// The file named by the query, refused when a name is missing (400), the file type is
// not kept by the store (403) or the names leave the store (400).
Result<FileTarget> fileTarget(const http::Request& req);
// The same without looking at the disk: the names are checked, but not whether a step of
// the path is a link. For a caller that opens the file with links refused.
Result<FileTarget> namedFileTarget(const http::Request& req);
// The check that named target lacks: 400 "invalid path" when a step of its path is a link.
Status refuseLinks(const FileTarget& target);

}  // namespace store
