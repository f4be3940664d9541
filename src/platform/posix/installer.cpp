// The POSIX side of platform/installer.h. Installers of the program are Windows
// executables: here they are saved like anywhere else but never run.
#include "platform/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::filesystem::path tempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return makeError(std::strerror(errno));
    // The process's umask may have taken bits away; the file gets exactly `mode`.
    int failure = ::fchmod(fd, mode) == 0 ? 0 : errno;
    while (failure == 0 && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) failure = errno;
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
    if (failure != 0) {
        ::unlink(path.c_str());
        return makeError(std::strerror(failure));
    }
    return {};
}

Status verifyInstallerSignature(const std::filesystem::path&) {
    return makeError("a Windows installer can't be checked or run on this system");
}

Status startInstaller(const std::filesystem::path& path, const std::string&) {
    TRY(verifyInstallerSignature(path));
    return makeError("a Windows installer can't be run on this system");
}

}  // namespace platform
