#include "store/version_tag.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace store {

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto nanoseconds = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
    return FileVersion{fmt::format("\"{:x}-{:x}-{:x}\"", static_cast<unsigned long long>(info.st_size),
                                   nanoseconds, static_cast<unsigned long long>(info.st_ino)),
                       info.st_mtim.tv_sec};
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
