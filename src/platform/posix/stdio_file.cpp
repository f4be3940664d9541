/*
 * Hands the path's native bytes to fopen without converting them.
 */
#include "platform/stdio_file.h"

namespace platform {

std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace platform
