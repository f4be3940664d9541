// Paths from and to the UTF-8 names the program uses everywhere else, whatever the
// system's own encoding of names (UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path fromUtf8(std::string_view name);
std::string toUtf8(const std::filesystem::path& path);

}  // namespace platform
