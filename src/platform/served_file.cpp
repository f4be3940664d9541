// The side of platform/served_file.h that std::filesystem gives on every system.
#include "platform/served_file.h"

#include <system_error>

#include "platform/file_error.h"

namespace platform {

Result<std::filesystem::path> resolvedPath(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    // As an errno value on every system (the library may report the system's own codes).
    if (ec) return std::unexpected(fileError(ec.default_error_condition().value()));
    return resolved;
}

}  // namespace platform
