// The Windows side of platform/served_file.h.
#include "platform/served_file.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/windows/wide.h"

namespace platform {

namespace {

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

std::unexpected<FileError> lastFileError() {
    return std::unexpected(errnoFor(::GetLastError()));
}

// 100-nanosecond ticks since 1601 -> seconds and nanoseconds since 1970.
void setModified(FileStatus& status, FILETIME time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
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

std::expected<FileStatus, FileError> statusOfHandle(HANDLE handle) {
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

std::expected<FileStatus, FileError> fileStatus(const std::filesystem::path& path) {
    win::Handle handle(openHandle(path));
    if (!handle.valid()) return lastFileError();
    return statusOfHandle(handle.get());
}

std::expected<void, FileError> checkFolderListable(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found;
    const std::filesystem::path pattern = folder / L"*";
    HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return lastFileError();
    ::FindClose(search);
    return {};
}

std::expected<ReadableFile, FileError> ReadableFile::open(const std::filesystem::path& path) {
    HANDLE handle = openHandle(path);
    if (handle == INVALID_HANDLE_VALUE) return lastFileError();
    return ReadableFile(reinterpret_cast<std::intptr_t>(handle));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<FileStatus, FileError> ReadableFile::status() const {
    return statusOfHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<std::size_t, FileError> ReadableFile::readAt(char* out, std::size_t length,
                                                           std::uint64_t offset) const {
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

bool ReadableFile::sendTo(std::intptr_t socket, std::uint64_t offset, std::uint64_t length) const {
    // Read and send in pieces: send() on Windows raises no signal when the peer has gone.
    std::string buffer(64 * 1024, '\0');
    while (length > 0) {
        const auto n = readAt(
            buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size())), offset);
        if (!n || *n == 0) return false;
        std::size_t sent = 0;
        while (sent < *n) {
            const int r =
                ::send(static_cast<SOCKET>(socket), buffer.data() + sent, static_cast<int>(*n - sent), 0);
            if (r == SOCKET_ERROR) return false;
            sent += static_cast<std::size_t>(r);
        }
        offset += *n;
        length -= *n;
    }
    return true;
}

void drainSocket(std::intptr_t socket) {
    const auto s = static_cast<SOCKET>(socket);
    const DWORD wait = 200;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char sink[16 * 1024];
    while (std::chrono::steady_clock::now() < deadline && ::recv(s, sink, sizeof sink, 0) > 0) {
    }
}

void shutdownSocket(std::intptr_t socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void wakeListener(std::intptr_t socket) {
    // A blocked accept() on Windows does not return on shutdown(): a connection of our own
    // wakes it, and the server then sees that it is stopping.
    sockaddr_storage address{};
    int size = sizeof address;
    if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    const SOCKET wake = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (wake == INVALID_SOCKET) return;
    ::connect(wake, reinterpret_cast<sockaddr*>(&address), size);
    ::closesocket(wake);
}

}  // namespace platform
