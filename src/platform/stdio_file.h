// C streams on files named by paths in the system's own encoding (UTF-16 on Windows).
#pragma once

#include <cstdio>
#include <filesystem>

namespace platform {

// std::fopen for a path; nullptr when it cannot be opened.
std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode);

}  // namespace platform
