#include "store/version_tag.h"

#include <fmt/format.h>

#include "platform/served_file.h"

namespace store {

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
    const auto info = platform::fileStatus(path);
    if (!info || !info->isRegular) return std::nullopt;
    return fileVersion(*info);
}

FileVersion fileVersion(const platform::FileStatus& status) {
    auto nanoseconds =
        static_cast<long long>(status.modifiedSeconds) * 1'000'000'000LL + status.modifiedNanoseconds;
    return FileVersion{fmt::format("\"{:x}-{:x}-{:x}\"", static_cast<unsigned long long>(status.size),
                                   nanoseconds, static_cast<unsigned long long>(status.identity)),
                       status.modifiedSeconds};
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
