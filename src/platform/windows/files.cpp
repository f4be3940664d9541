// The Windows side of platform/files.h. Paths reach the system as UTF-16.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/windows/regular_file.h"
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

// 100-nanosecond ticks since 1601 as a time of the system clock.
std::chrono::system_clock::time_point timeOf(FILETIME time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const std::int64_t since1970 = static_cast<std::int64_t>(ticks) - 116444736000000000LL;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(since1970 * 100)));
}

std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

Result<FileStamp> stampOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return win::lastError();
    return FileStamp{timeOf(info.ftLastWriteTime), joined(info.nFileSizeHigh, info.nFileSizeLow),
                     joined(info.nFileIndexHigh, info.nFileIndexLow)};
}

// Opens `path` itself, a reparse point included (never what it names), for reading.
win::Handle openOwn(const std::filesystem::path& path, DWORD access) {
    return win::Handle(
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Result<FILE_ATTRIBUTE_TAG_INFO> kindOf(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &kind, sizeof kind))
        return win::lastError();
    return kind;
}

// The rest of an open file, up to `size` bytes expected (it may have grown or shrunk).
Result<std::string> readRest(HANDLE file, std::uint64_t size) {
    std::string content;
    std::size_t filled = 0;
    std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) + 1 : 4096;
    bool failed = false;
    for (;;) {
        content.resize_and_overwrite(capacity, [&](char* data, std::size_t room) {
            while (filled < room) {
                DWORD n = 0;
                const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room - filled, 1u << 30));
                if (!::ReadFile(file, data + filled, want, &n, nullptr)) {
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

// The folder an open handle stands for, as a path the system takes back.
Result<std::filesystem::path> pathOfHandle(std::intptr_t handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(handle), path.data(),
                                                    static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return win::lastError();
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path);
        }
        path.resize(n + 1);
    }
}

// The path of the entry `name` of an open folder, or of a path below it with "/" between the
// steps. The folder's path is in the "\\?\" form, which takes only "\" between steps. A name
// with a NUL in it names nothing: the system would read only the part before it.
Result<std::filesystem::path> entryPath(std::intptr_t folder, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return makeError("invalid name");
    auto base = TRY(pathOfHandle(folder));
    std::wstring below = win::widen(name);
    std::replace(below.begin(), below.end(), L'/', L'\\');
    return base / below;
}

}  // namespace

EntryKind entryKind(const std::filesystem::path& path) {
    // Most paths are no reparse point at all; the search below, which gives the tag, would
    // also read "*" and "?" in a name as wildcards.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return EntryKind::other;
    WIN32_FIND_DATAW found;
    HANDLE search =
        ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return EntryKind::other;
    ::FindClose(search);
    // For a reparse point dwReserved0 holds its tag.
    return isLinkTag(found.dwFileAttributes, found.dwReserved0) ? EntryKind::link : EntryKind::other;
}

Result<NewFile> NewFile::createExclusive(const std::filesystem::path& path, FileAccess) {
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

void NewFile::startWriteBack(std::uint64_t, std::uint64_t) {
    // No call starts writing a range without waiting for it; the system's own write-behind
    // does that work.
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

// A handle held on the file at the target would make the replacing rename fail: nothing is
// held.
FileHold FileHold::of(const std::filesystem::path&) {
    return {};
}

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

FileHold::~FileHold() = default;

Status keepToOwner(const std::filesystem::path&) {
    return {};
}

Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A target that another writer is replacing at the same moment, or that a reader holds
    // open, refuses the replacement for a moment (access denied or a sharing violation):
    // the rename is tried again for a while before the error counts.
    constexpr auto kPatience = std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 50)) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = ::GetLastError();
        const bool passing =
            error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        // A folder in the way stays in the way.
        if (!passing || isFolder(to) || std::chrono::steady_clock::now() >= deadline)
            return makeError(win::errorText(error));
        ::Sleep(pause);
    }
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

namespace {

// A cloud file whose content the sync engine fetches when it is read: the listing says so
// without touching the content.
bool isCloudOnly(DWORD attributes) {
    constexpr DWORD kRecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
    constexpr DWORD kRecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
    return (attributes & (kRecallOnOpen | kRecallOnDataAccess | FILE_ATTRIBUTE_OFFLINE)) != 0;
}

}  // namespace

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
        entries.push_back({win::narrow(name), folderEntry, link, isCloudOnly(found.dwFileAttributes)});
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
    if (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return makeError(404, "is a folder");
    if (!win::isRegularDiskFile(file.get())) return makeError(404, "not a regular file");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return makeError("cannot read file");
    return readRest(file.get(), static_cast<std::uint64_t>(size.QuadPart));
}

Status syncPaths(const std::vector<std::filesystem::path>& paths) {
    // No flush of a whole volume without administrator rights: each file on its own.
    for (const auto& path : paths) TRY(syncPath(path));
    return {};
}

Result<FolderHandle> FolderHandle::open(const std::filesystem::path& folder) {
    win::Handle handle(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return win::lastError();
    auto kind = TRY(kindOf(handle.get()));
    if (!(kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return makeError("not a folder");
    return FolderHandle(reinterpret_cast<std::intptr_t>(handle.release()));
}

Result<FolderHandle> FolderHandle::openFolder(std::string_view name) const {
    auto path = TRY(entryPath(handle_, name));
    win::Handle handle = openOwn(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    if (!handle.valid()) return win::lastError();
    auto kind = TRY(kindOf(handle.get()));
    if (isLinkTag(kind.FileAttributes, kind.ReparseTag) || !(kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return makeError("not a folder");
    return FolderHandle(reinterpret_cast<std::intptr_t>(handle.release()));
}

Result<FileStamp> FolderHandle::stamp() const {
    return stampOfHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::optional<FileStamp>> FolderHandle::entryStamp(std::string_view name) const {
    auto path = TRY(entryPath(handle_, name));
    win::Handle entry = openOwn(path, FILE_READ_ATTRIBUTES);
    if (!entry.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return makeError(win::errorText(error));
    }
    auto stamp = TRY(stampOfHandle(entry.get()));
    return stamp;
}

Result<std::vector<FolderEntry>> FolderHandle::entries() const {
    auto base = TRY(pathOfHandle(handle_));
    return listEntries(base);
}

Result<StampedFile> FolderHandle::readFile(std::string_view name) const {
    auto path = TRY(entryPath(handle_, name));
    win::Handle file = openOwn(path, GENERIC_READ);
    if (!file.valid()) return makeError("cannot open file");
    auto kind = kindOf(file.get());
    if (!kind || (kind->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !win::isRegularDiskFile(file.get()))
        return makeError(404, "not a regular file");
    auto stamp = TRY(stampOfHandle(file.get()));
    auto content = TRY(readRest(file.get(), stamp.size));
    // Only what the stamp's size promised: a file that grew meanwhile has a newer stamp.
    if (content.size() > stamp.size) content.resize(static_cast<std::size_t>(stamp.size));
    return StampedFile{stamp, std::move(content)};
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), listed_(other.listed_) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        listed_ = other.listed_;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
