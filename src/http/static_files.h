// Serving the files under a folder, read-only, by request path.
#pragma once

#include <filesystem>
#include <vector>

#include "http/message.h"

namespace http {

// A handler that serves the files under root: content types, byte ranges,
// Last-Modified / If-Modified-Since, HEAD, folder listings and redirects. A path that
// resolves through a symbolic link to a place outside root answers 404, unless that
// place lies inside one of `ownFolders` (folders of root's that may be links themselves).
Handler fileServer(std::filesystem::path root, std::vector<std::filesystem::path> ownFolders = {});

// Answers with one file as the file handler does (byte ranges, Last-Modified, 404 when
// it does not exist).
void serveOneFile(Request& req, Response& res, const std::filesystem::path& file);

// The content type of a file: by its extension, else by its first bytes.
std::string contentTypeFor(const std::filesystem::path& file, std::string_view firstBytes);
// The content type that the first bytes of a file suggest.
std::string sniffContentType(std::string_view firstBytes);

}  // namespace http
