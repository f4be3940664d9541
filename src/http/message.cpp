#include "http/message.h"

#include <algorithm>

#include "http/percent.h"

namespace http {

Query Query::parse(std::string_view raw) {
    Query query;
    query.pairs_.reserve(static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '&')) + 1);
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const std::string_view pair = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
        // Semicolons are not separators; a pair holding one is malformed and left out.
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        const auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!key || !value) continue;
        query.pairs_.emplace_back(std::move(*key), std::move(*value));
    }
    return query;
}

std::string Query::get(std::string_view key) const {
    for (const auto& [k, v] : pairs_)
        if (k == key) return v;
    return {};
}

bool Query::has(std::string_view key) const {
    for (const auto& [k, v] : pairs_)
        if (k == key) return true;
    return false;
}

std::optional<platform::FileStatus> Response::sendWholeFile(const std::filesystem::path& file) {
    auto opened = platform::ReadableFile::open(file);
    if (!opened) return std::nullopt;
    return sendWholeFile(std::move(*opened));
}

void Response::stream(const std::function<bool(const BodySink&)>& produce) {
    produce([this](std::string_view piece) {
        write(piece);
        return true;
    });
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Request Entity Too Large";
        case 416:
            return "Requested Range Not Satisfiable";
        case 422:
            return "Unprocessable Entity";
        case 424:
            return "Failed Dependency";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "";
    }
}

}  // namespace http
