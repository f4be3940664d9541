#include "platform/posix/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"

namespace platform {

Result<int> keepRegularFile(int fd, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(fileError(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return makeError(404, S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(fileError(error));
    }
    return fd;
}

Result<int> openRegularFile(int dir, const char* path, int extraFlags, struct stat& info) {
    int fd;
    do {
        fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(fileError(errno));
    return keepRegularFile(fd, info);
}

}  // namespace platform
