#include "platform/stdio_file.h"

#include <string>

#include "platform/windows/wide.h"

namespace platform {

std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode) {
    // Binary mode, as on POSIX: the file gets the caller's bytes, "\n" not made "\r\n".
    std::string binary(mode);
    if (binary.find('b') == std::string::npos) binary += 'b';
    return ::_wfopen(path.c_str(), win::widen(binary).c_str());
}

}  // namespace platform
