// The POSIX side of platform/served_file.h.
#include "platform/served_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/file_error.h"
#include "platform/posix/regular_file.h"

namespace platform {

namespace {

// Shared by the lookup by path and the one by open descriptor, so both report the same fields. The
// identity is the inode number, which is unique only within one file system.
FileStatus statusOf(const struct stat& info) {
    FileStatus status;
    status.isFolder = S_ISDIR(info.st_mode);
    status.isRegular = S_ISREG(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modifiedSeconds = info.st_mtim.tv_sec;
    status.modifiedNanoseconds = info.st_mtim.tv_nsec;
    status.identity = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

// sendfile(2), unlike send(2), cannot be told not to raise SIGPIPE, whose default action
// ends the process.
void ignoreBrokenPipes() {
    // A static local is initialised once even when several threads arrive together. The setting
    // holds for the whole process.
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(fileError(errno));
    return statusOf(info);
}

Status checkFolderListable(const std::filesystem::path& folder) {
    if (::access(folder.c_str(), R_OK | X_OK) != 0) return std::unexpected(fileError(errno));
    return {};
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    struct stat info {};
    return ReadableFile(TRY(openRegularFile(AT_FDCWD, path.c_str(), 0, info)));
}

Result<ReadableFile> ReadableFile::openLinkFree(const std::filesystem::path& path) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(fileError(errno));
    struct stat info {};
    return ReadableFile(TRY(keepRegularFile(static_cast<int>(fd), info)));
}

// The source is left at -1, so just one of the two objects closes the descriptor.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file.
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

Result<FileStatus> ReadableFile::status() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return std::unexpected(fileError(errno));
    return statusOf(info);
}

Result<std::size_t> ReadableFile::readAt(char* out, std::size_t length, std::uint64_t offset) const {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle_), out, length, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(fileError(errno));
    }
}

// Repeats readAt after short reads: if 10 bytes at offset 100 yield 6, the next read asks for 4 at
// 106. A length of 0 succeeds without reading. After false, part of the buffer may already be
// overwritten.
bool ReadableFile::readExactly(char* out, std::size_t length, std::uint64_t offset) const {
    while (length > 0) {
        const auto n = readAt(out, length, offset);
        if (!n || *n == 0) return false;
        out += *n;
        length -= *n;
        offset += *n;
    }
    return true;
}

SocketIo ReadableFile::sendSomeTo(SocketHandle socket, std::uint64_t offset, std::uint64_t length) const {
    ignoreBrokenPipes();
    off_t position = static_cast<off_t>(offset);
    // One call asks for at most 1 GiB, so a 3 GiB range takes several calls with the offset moved
    // on by the bytes sent. The minimum is taken in 64 bits, before narrowing.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    for (;;) {
        const ssize_t n = ::sendfile(static_cast<int>(socket), static_cast<int>(handle_), &position, want);
        if (n >= 0) return {static_cast<std::size_t>(n), false, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {0, true, 0};
        return {0, false, errno};
    }
}

}  // namespace platform
