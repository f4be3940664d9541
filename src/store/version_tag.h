// The version of a stored file as HTTP entity tags carry it, so that a writer can
// tell whether the file changed since it read it.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/served_file.h"

namespace store {

// What identifies one version of a file: its size, its modification time in
// nanoseconds and its inode. Every save replaces the file by a rename, so a new
// version has a new inode or modification time.
struct FileVersion {
    std::string tag;       // a strong entity tag, in double quotes
    std::time_t modified;  // seconds, for Last-Modified
};

// The version of the regular file at `path`; nothing when there is no such file.
std::optional<FileVersion> fileVersion(const std::filesystem::path& path);
// The version of a file of that status.
FileVersion fileVersion(const platform::FileStatus& status);

// Whether an If-Match header value admits `current` (nothing: the file does not
// exist). "*" admits any existing file; otherwise one of the listed tags must be
// equal to the current one (strong comparison: weak tags never match).
bool ifMatchAdmits(std::string_view ifMatch, const std::optional<FileVersion>& current);

}  // namespace store
