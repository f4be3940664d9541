// The POSIX side of platform/files.h.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/posix/regular_file.h"

namespace platform {
namespace {

std::unexpected<Error> systemError(int code) {
    return makeError(std::strerror(code));
}

}  // namespace

Result<NewFile> NewFile::createExclusive(const std::filesystem::path& path, FileAccess access) {
    const mode_t mode = access == FileAccess::ownerOnly ? 0600 : 0644;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

void NewFile::startWriteBack(std::uint64_t offset, std::uint64_t end) {
    if (end <= offset) return;
    // Waits for the pages of the range already being written, then queues its dirty ones.
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(end - offset),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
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

FileHold FileHold::of(const std::filesystem::path& path) {
    struct stat info {};
    const Result<int> fd = openRegularFile(AT_FDCWD, path.c_str(), O_NOFOLLOW, info);
    return fd ? FileHold(*fd) : FileHold();
}

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHold::~FileHold() {
    if (fd_ >= 0) ::close(fd_);
}

Status keepToOwner(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return systemError(errno);
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return {};
    if (::chmod(path.c_str(), info.st_mode & 07700) != 0) return systemError(errno);
    return {};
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
    TRY(renameReplacing(from, to));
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
        // Non-blocking: a pipe under that name must not wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return systemError(errno);
    int syncError = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (syncError != 0) return systemError(syncError);
    return {};
}

Status syncPaths(const std::vector<std::filesystem::path>& paths) {
    std::vector<dev_t> synced;
    for (const auto& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return systemError(errno);
        if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return systemError(errno);
        // Writes back every file of the file system and commits them in one go; errors met
        // while writing back since the last flush are reported here.
        const int syncError = ::syncfs(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (syncError != 0) return systemError(syncError);
        synced.push_back(st.st_dev);
    }
    return {};
}

namespace {

// The entries of the open folder `fd` from where its reading position stands, read in
// large pieces straight from the kernel.
Result<std::vector<FolderEntry>> readEntries(int fd) {
    std::vector<FolderEntry> entries;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t filled = ::getdents64(fd, buffer, sizeof buffer);
        if (filled < 0 && errno == EINTR) continue;
        if (filled < 0) return systemError(errno);
        if (filled == 0) return entries;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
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
    }
}

FileStamp stampOf(const struct stat& info) {
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return {std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(since)),
            static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
}

// `name` with the terminating zero that the system calls want; kept on the stack when short.
// A name holding a zero byte names nothing (cut there, it would name another entry).
class Terminated {
  public:
    explicit Terminated(std::string_view name) : valid_(name.find('\0') == std::string_view::npos) {
        if (name.size() < sizeof shortName_) {
            name.copy(shortName_, name.size());
            shortName_[name.size()] = '\0';
            text_ = shortName_;
        } else {
            longName_ = name;
            text_ = longName_.c_str();
        }
    }
    Terminated(const Terminated&) = delete;
    Terminated& operator=(const Terminated&) = delete;
    const char* c_str() const { return text_; }
    bool valid() const { return valid_; }

  private:
    bool valid_;
    char shortName_[256];
    std::string longName_;
    const char* text_;
};

int openAt(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads `fd` to its end into `content`, with room for `capacity` bytes at first and more as
// the file turns out longer; with `stopWhenFull`, stops once `capacity` bytes are read.
bool readInto(int fd, std::string& content, std::size_t capacity, bool stopWhenFull = false) {
    std::size_t filled = 0;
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
        if (filled < capacity || failed || stopWhenFull) return !failed;
        capacity *= 2;
    }
}

}  // namespace

Result<std::vector<FolderEntry>> listEntries(const std::filesystem::path& folder) {
    const int fd = openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return systemError(errno);
    Result<std::vector<FolderEntry>> entries = readEntries(fd);
    ::close(fd);
    return entries;
}

Result<FolderHandle> FolderHandle::open(const std::filesystem::path& folder) {
    const int fd = openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return systemError(errno);
    return FolderHandle(fd);
}

Result<FolderHandle> FolderHandle::openFolder(std::string_view name) const {
    const Terminated terminated(name);
    if (!terminated.valid()) return systemError(ENOENT);
    const int fd = openAt(static_cast<int>(handle_), terminated.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return systemError(errno);
    return FolderHandle(fd);
}

Result<FileStamp> FolderHandle::stamp() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return systemError(errno);
    return stampOf(info);
}

Result<std::optional<FileStamp>> FolderHandle::entryStamp(std::string_view name) const {
    const Terminated terminated(name);
    if (!terminated.valid()) return systemError(ENOENT);
    struct stat info {};
    if (::fstatat(static_cast<int>(handle_), terminated.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return stampOf(info);
    if (errno == ENOENT) return std::nullopt;
    return systemError(errno);
}

Result<std::vector<FolderEntry>> FolderHandle::entries() const {
    // From the beginning, whatever an earlier listing left.
    if (listed_ && ::lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) return systemError(errno);
    listed_ = true;
    return readEntries(static_cast<int>(handle_));
}

Result<StampedFile> FolderHandle::readFile(std::string_view name) const {
    const Terminated terminated(name);
    if (!terminated.valid()) return systemError(ENOENT);
    struct stat info {};
    const int fd = TRY(openRegularFile(static_cast<int>(handle_), terminated.c_str(), O_NOFOLLOW, info));
    // The size known from the stamp is all that is read: a file that grows meanwhile has a
    // newer stamp by then, so what was read is never taken for the newer content.
    StampedFile file{stampOf(info), {}};
    const bool read = readInto(fd, file.content, static_cast<std::size_t>(info.st_size), true);
    ::close(fd);
    if (!read) return makeError("cannot read file");
    return file;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), listed_(other.listed_) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        listed_ = other.listed_;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

EntryKind entryKind(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return EntryKind::missing;
    return S_ISLNK(info.st_mode) ? EntryKind::link : EntryKind::other;
}

Result<std::string> readWholeFile(const std::filesystem::path& path, FinalLink link) {
    struct stat info {};
    const int fd =
        TRY(openRegularFile(AT_FDCWD, path.c_str(), link == FinalLink::refuse ? O_NOFOLLOW : 0, info));
    // Read straight into the string, without filling it first; a file that grows or shrinks
    // meanwhile gives what was there when the read reached the end.
    std::string content;
    const bool read =
        readInto(fd, content, info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096);
    ::close(fd);
    if (!read) return makeError("cannot read file");
    return content;
}

}  // namespace platform
