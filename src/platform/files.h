// The file-system calls the store and the import need beyond std::filesystem: files that are
// written durably, and renames that never replace what is already there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// Who may read a new file: everyone (the permission bits 0644), or its owner alone (0600),
// for files that hold secrets. On Windows the folders the program keeps such files in are
// private to the user already, and both are the same.
enum class FileAccess { everyone, ownerOnly };

// A new file open for writing, created with the permission bits `access` gives.
class NewFile {
  public:
    // Creates `path`; fails when something already exists there.
    static Result<NewFile> createExclusive(const std::filesystem::path& path,
                                           FileAccess access = FileAccess::everyone);

    Status write(std::string_view bytes);
    // Starts writing the bytes from `offset` up to `end` to the disk and returns without
    // waiting for them, after waiting for what an earlier call started in that range. Called
    // as the file grows, it lets the disk work while more content arrives (syncAndClose
    // then waits only for the tail) and keeps unwritten content from piling up in memory.
    // Best effort: does nothing where the system has no such call.
    void startWriteBack(std::uint64_t offset, std::uint64_t end);
    // Flushes the content to the disk and closes the file.
    Status syncAndClose();
    // Closes the file without waiting for the disk; the caller makes it durable later
    // with syncPath.
    Status close();

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

  private:
    explicit NewFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whether a symbolic link in the last step of a path is followed.
enum class FinalLink { follow, refuse };

// The whole content of a file; fails for a missing or unreadable file and for a folder,
// and with FinalLink::refuse for a symbolic link.
Result<std::string> readWholeFile(const std::filesystem::path& path, FinalLink link = FinalLink::follow);

// What the last step of `path` is, a link not followed: nothing (or nothing that can be
// looked at), a symbolic link, or anything else. On Windows a link is any reparse point that
// stands for another name (a symbolic link or a junction), not a cloud placeholder.
enum class EntryKind { missing, link, other };
EntryKind entryKind(const std::filesystem::path& path);

// Whether the last step of `path` is a symbolic link, as entryKind tells it.
inline bool isLink(const std::filesystem::path& path) {
    return entryKind(path) == EntryKind::link;
}

// One entry of a folder: its name as the file system stores it, whether it is a folder
// (a symbolic link is not, wherever it points) and whether it is a symbolic link.
// `cloudOnly`: a cloud file's stand-in whose content is not on this computer, which reading
// would download (on Windows, an entry marked to be recalled on open or on access, or
// offline); never on other systems.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isLink = false;
    bool cloudOnly = false;
};

// The entries of a folder without "." and "..", in no particular order; read with one pass
// over the folder, asking the file system about an entry only when the listing does not say
// what kind it is.
Result<std::vector<FolderEntry>> listEntries(const std::filesystem::path& folder);

// What tells that a file or folder changed: when it was last modified, its size and which
// file it is (a replacement under the same name is another file). A folder's time moves
// when an entry is added, removed or renamed in it.
struct FileStamp {
    std::chrono::system_clock::time_point modified;
    std::uint64_t size = 0;
    std::uint64_t id = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file that was read, with its stamp taken before the content: a change during the read
// shows as a changed stamp next time.
struct StampedFile {
    FileStamp stamp;
    std::string content;
};

// A folder held open, so that a walk over a tree of folders opens, lists and reads what is
// inside each one by name, without building paths. A symbolic link inside is never followed.
class FolderHandle {
  public:
    // Opens the folder at `folder` (a link there is followed).
    static Result<FolderHandle> open(const std::filesystem::path& folder);
    // Opens the subfolder `name`; fails for a link and for anything that is not a folder.
    Result<FolderHandle> openFolder(std::string_view name) const;

    // The folder's own stamp.
    Result<FileStamp> stamp() const;
    // The stamp of `name`, an entry of this folder or a path below it with "/" between the
    // steps (a link's own); nothing when there is no such entry.
    Result<std::optional<FileStamp>> entryStamp(std::string_view name) const;
    // The entries, as listEntries gives them; one thread at a time (it moves the folder's
    // reading position).
    Result<std::vector<FolderEntry>> entries() const;
    // The content of the regular file `name`; fails for a link, a folder and anything that
    // is not a regular file (never waits on a pipe).
    Result<StampedFile> readFile(std::string_view name) const;

    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    ~FolderHandle();

  private:
    explicit FolderHandle(std::intptr_t handle) : handle_(handle) {}
    // The system's handle of the open folder.
    std::intptr_t handle_ = -1;
    // Set once a listing moved the reading position away from the beginning.
    mutable bool listed_ = false;
};

// Keeps a file in being after its name is gone, for as long as the hold lasts. The system
// gives back a removed or replaced file's storage when nothing holds it any more, and for a
// large file that takes a while (on Linux it happens during the rename that replaces it):
// holding it moves that work to when the hold is dropped. Holds nothing where that gains
// nothing (Windows), or when `path` names no regular file; a link is never followed.
class FileHold {
  public:
    FileHold() = default;
    static FileHold of(const std::filesystem::path& path);

    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    ~FileHold();

  private:
    explicit FileHold(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Takes away every permission of others than the owner from the file at `path` (a link is
// not followed); does nothing on Windows, as FileAccess tells.
Status keepToOwner(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to` in one step.
Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` unless something already exists at `to`: true when renamed,
// false (nothing changed) when `to` is taken.
Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates one folder with the permission bits 0755 (less the process's umask); a folder
// that exists already is fine.
Status makeFolder(const std::filesystem::path& folder);

// Flushes a folder's entries (a rename or a new file in it) to the disk; best effort.
void syncFolder(const std::filesystem::path& folder);

// Flushes a file's content, or a folder's entries, to the disk; fails when it cannot.
Status syncPath(const std::filesystem::path& path);

// Flushes many files and folders at once, as strongly as syncPath on each: on Linux one
// flush of each file system they lie on, which the disk commits together.
Status syncPaths(const std::vector<std::filesystem::path>& paths);

}  // namespace platform
