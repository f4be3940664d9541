#include "store/version_tag.h"

#include <charconv>
#include <concepts>
#include <string>

#include "platform/served_file.h"

namespace store {

namespace {

// Appends `value` in hexadecimal, a minus sign first when it is negative.
void appendHex(std::string& out, std::integral auto value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
}

}  // namespace

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
    const auto info = platform::fileStatus(path);
    if (!info || !info->isRegular) return std::nullopt;
    return fileVersion(*info);
}

FileVersion fileVersion(const platform::FileStatus& status) {
    auto nanoseconds =
        static_cast<long long>(status.modifiedSeconds) * 1'000'000'000LL + status.modifiedNanoseconds;
    // "size-time-identity" in hexadecimal, quoted; made for every answer, so by hand.
    std::string tag;
    tag.reserve(56);
    tag += '"';
    appendHex(tag, status.size);
    tag += '-';
    appendHex(tag, nanoseconds);
    tag += '-';
    appendHex(tag, status.identity);
    tag += '"';
    return FileVersion{std::move(tag), status.modifiedSeconds};
}

bool ifMatchAdmits(std::string_view ifMatch, const std::optional<FileVersion>& current) {
    if (!current) return false;
    while (!ifMatch.empty()) {
        std::size_t comma = ifMatch.find(',');
        std::string_view item = ifMatch.substr(0, comma);
        ifMatch = comma == std::string_view::npos ? std::string_view{} : ifMatch.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item == "*" || item == current->tag) return true;
    }
    return false;
}

}  // namespace store
