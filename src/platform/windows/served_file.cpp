// The Windows side of platform/served_file.h.
#include "platform/served_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_error.h"
#include "platform/windows/regular_file.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Gives callers POSIX numbers for Windows errors. Names that Windows cannot accept count as
// missing files, a file locked by another program as denied access, and everything unlisted as
// EIO.
int errnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}

std::unexpected<Error> lastFileError() {
    return std::unexpected(fileError(errnoFor(::GetLastError())));
}

// 100-nanosecond ticks since 1601 -> seconds and nanoseconds since 1970.
void setModified(FileStatus& status, FILETIME time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The constant is the distance from 1601 to 1970 in ticks. For 116444736010000005 ticks,
    // 10000005 remain: 1 second and 5 ticks, or 500 nanoseconds.
    const std::int64_t since1970 = static_cast<std::int64_t>(ticks) - 116444736000000000LL;
    status.modifiedSeconds = since1970 / 10000000;
    status.modifiedNanoseconds = (since1970 % 10000000) * 100;
}

HANDLE openHandle(const std::filesystem::path& path) {
    // Backup semantics opens folders too; sharing everything keeps renames and deletes of
    // the file possible while it is served.
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Result<FileStatus> statusOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return lastFileError();
    FileStatus status;
    status.isFolder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    status.isRegular = !status.isFolder && ::GetFileType(handle) == FILE_TYPE_DISK;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    setModified(status, info.ftLastWriteTime);
    return status;
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) {
    win::Handle handle(openHandle(path));
    if (!handle.valid()) return lastFileError();
    return statusOfHandle(handle.get());
}

Status checkFolderListable(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found;
    const std::filesystem::path pattern = folder / L"*";
    HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return lastFileError();
    ::FindClose(search);
    return {};
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    win::Handle handle(openHandle(path));
    if (!handle.valid()) return lastFileError();
    if (!win::isRegularDiskFile(handle.get())) return makeError(404, "not a regular file");
    return ReadableFile(reinterpret_cast<std::intptr_t>(handle.release()));
}

Result<ReadableFile> ReadableFile::openLinkFree(const std::filesystem::path&) {
    // Links and reparse points are checked step by step by the caller instead.
    return std::unexpected(fileError(ENOSYS));
}

// The source is left with -1, so its destructor closes nothing and the handle has one owner.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        // The handle held so far is closed before it is overwritten; the self-assignment test
        // keeps that from closing the one being kept.
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<FileStatus> ReadableFile::status() const {
    return statusOfHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::size_t> ReadableFile::readAt(char* out, std::size_t length, std::uint64_t offset) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, want, &n, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return lastFileError();
    }
    return n;
}

// Repeats readAt until the length is met. An error or an early end gives false, with the bytes
// read so far left in the buffer; a length of 0 succeeds without reading.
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
    // A bounded read, then one non-blocking send: what the socket did not take is read
    // again by the next call, at its new offset.
    char buffer[64 * 1024];
    // The minimum is taken in 64 bits before narrowing, so a huge length cannot wrap around to a
    // small one.
    const auto n =
        readAt(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof buffer)), offset);
    if (!n || *n == 0) return {};
    return sendSome(socket, buffer, *n);
}

}  // namespace platform
