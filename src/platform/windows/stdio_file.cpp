#include "platform/stdio_file.h"

#include "platform/windows/wide.h"

namespace platform {

std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode) {
    return ::_wfopen(path.c_str(), win::widen(mode).c_str());
}

}  // namespace platform
