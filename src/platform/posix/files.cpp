// The POSIX side of store/disk.h.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

std::unexpected<Error> systemError(int code) {
    return makeError(std::strerror(code));
}

}  // namespace

Result<NewFile> NewFile::createExclusive(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return systemError(errno);
    return NewFile(fd);
}

Status NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status NewFile::syncAndClose() {
    int syncError = ::fsync(fd_) == 0 ? 0 : errno;
    int closeError = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (syncError != 0) return systemError(syncError);
    if (closeError != 0 && closeError != EINTR) return systemError(closeError);
    return {};
}

Status NewFile::close() {
    int closeError = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (closeError != 0 && closeError != EINTR) return systemError(closeError);
    return {};
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return systemError(errno);
    return {};
}

Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS) return systemError(error);
    // A file system without the flag: check first, then rename (a narrow race remains).
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return false;
    Status renamed = renameReplacing(from, to);
    if (!renamed) return std::unexpected(renamed.error());
    return true;
}

Status makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0755) == 0) return {};
    int error = errno;
    std::error_code ec;
    if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return {};
    return systemError(error);
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status syncPath(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return systemError(errno);
    int syncError = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (syncError != 0) return systemError(syncError);
    return {};
}

Result<std::vector<FolderEntry>> listEntries(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError(errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return systemError(error);
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            const bool known = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            isFolder = known && S_ISDIR(info.st_mode);
            isLink = known && S_ISLNK(info.st_mode);
        }
        entries.push_back({std::string(name), isFolder, isLink});
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return systemError(error);
    return entries;
}

bool isLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Result<std::string> readWholeFile(const std::filesystem::path& path, FinalLink link) {
    const int flags = O_RDONLY | O_CLOEXEC | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return makeError("cannot open file");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return makeError("cannot read file");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return makeError("is a folder");
    }
    // Read straight into the string, without filling it first; a file that grows or shrinks
    // meanwhile gives what was there when the read reached the end.
    std::string content;
    std::size_t filled = 0;
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    bool failed = false;
    for (;;) {
        content.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            while (filled < size) {
                const ssize_t n = ::read(fd, data + filled, size - filled);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    failed = n < 0;
                    return filled;
                }
                filled += static_cast<std::size_t>(n);
            }
            return filled;
        });
        if (filled < capacity || failed) break;
        capacity *= 2;
    }
    ::close(fd);
    if (failed) return makeError("cannot read file");
    return content;
}

}  // namespace platform
