// The Windows side of platform/files.h. Paths reach the system as UTF-16.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/windows/wide.h"

namespace platform {

namespace {

std::unexpected<Error> systemError(int code) {
    return makeError(std::strerror(code));
}

bool isFolder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A reparse point that stands for another name: a symbolic link or a junction. Others, such
// as the placeholders of files kept in the cloud, are ordinary files and folders here.
bool isLinkTag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

}  // namespace

bool isLink(const std::filesystem::path& path) {
    WIN32_FIND_DATAW found;
    HANDLE search =
        ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    // For a reparse point dwReserved0 holds its tag.
    return isLinkTag(found.dwFileAttributes, found.dwReserved0);
}

Result<NewFile> NewFile::createExclusive(const std::filesystem::path& path) {
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return systemError(errno);
    return NewFile(fd);
}

Status NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int written = ::_write(fd_, bytes.data(), chunk);
        if (written < 0) return systemError(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status NewFile::syncAndClose() {
    // _commit is FlushFileBuffers on the file's handle.
    const int syncError = ::_commit(fd_) == 0 ? 0 : errno;
    const int closeError = ::_close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (syncError != 0) return systemError(syncError);
    if (closeError != 0) return systemError(closeError);
    return {};
}

Status NewFile::close() {
    const int closeError = ::_close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (closeError != 0) return systemError(closeError);
    return {};
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::_close(fd_);
}

Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return win::lastError();
    return {};
}

Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name in the same step.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    // A folder in the way of a folder is reported as access denied.
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    return makeError(win::errorText(error));
}

Status makeFolder(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && isFolder(folder)) return {};
    return makeError(win::errorText(error));
}

void syncFolder(const std::filesystem::path&) {
    // A folder's entries cannot be flushed on their own here; renames are written through.
}

Status syncPath(const std::filesystem::path& path) {
    if (isFolder(path)) return {};
    win::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return win::lastError();
    if (!::FlushFileBuffers(file.get())) return win::lastError();
    return {};
}

Result<std::vector<FolderEntry>> listEntries(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found;
    const std::filesystem::path pattern = folder / L"*";
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return win::lastError();
    std::vector<FolderEntry> entries;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        // A link to a folder is a link, not a folder of this tree.
        const bool link = isLinkTag(found.dwFileAttributes, found.dwReserved0);
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
        entries.push_back({win::narrow(name), folderEntry, link});
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return makeError(win::errorText(error));
    return entries;
}

Result<std::string> readWholeFile(const std::filesystem::path& path, FinalLink link) {
    // Opening the reparse point itself, not what it names, lets the check below see a link
    // in the last step without a moment between the check and the read.
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS |
                        (link == FinalLink::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    win::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
    if (!file.valid()) return makeError("cannot open file");
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &kind, sizeof kind))
        return makeError("cannot read file");
    if (link == FinalLink::refuse && isLinkTag(kind.FileAttributes, kind.ReparseTag))
        return makeError("cannot open file");
    if (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return makeError("is a folder");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return makeError("cannot read file");
    std::string content;
    std::size_t filled = 0;
    std::size_t capacity = size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1 : 4096;
    bool failed = false;
    for (;;) {
        content.resize_and_overwrite(capacity, [&](char* data, std::size_t room) {
            while (filled < room) {
                DWORD n = 0;
                const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room - filled, 1u << 30));
                if (!::ReadFile(file.get(), data + filled, want, &n, nullptr)) {
                    failed = true;
                    return filled;
                }
                if (n == 0) return filled;
                filled += n;
            }
            return filled;
        });
        if (filled < capacity || failed) break;
        capacity *= 2;
    }
    if (failed) return makeError("cannot read file");
    return content;
}

}  // namespace platform
