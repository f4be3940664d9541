// Downloads from the maker's download location over HTTPS (or HTTP for a local base).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.h"

namespace update {

// What every download of the program shares. Tests shorten the time limit and add the
// certificate of their own local HTTPS server.
struct DownloadSettings {
    // One limit for the whole exchange: connecting, redirects and reading the body.
    std::chrono::milliseconds timeout{60000};
    // A file of extra trusted certificates (PEM) besides the system's store; "" for none.
    std::string extraCertificates;
};
void setDownloadSettings(DownloadSettings settings);
DownloadSettings downloadSettings();

// What to do with an answer longer than the byte limit.
enum class OverLimit {
    cut,     // keep its first `limit` bytes
    refuse,  // fail with an error
};

// GETs `url` with the program's headers, following redirects and verifying HTTPS
// certificates. Gives back the body of a 200 answer, never reading more than `limit`
// bytes of it, or one of the errors "couldn't reach %s", "%s answered %s" (the status
// line, such as "404 Not Found"), or, when refused, "%s is larger than %d bytes".
Result<std::string> fetchURL(const std::string& url, std::size_t limit, OverLimit over = OverLimit::refuse);

// The "User-Agent" header the downloads send.
std::string userAgent();

}  // namespace update
