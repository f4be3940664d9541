// The file-system calls the store and the import need beyond std::filesystem: files that are
// written durably, and renames that never replace what is already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// A new file open for writing, created with the permission bits 0644.
class NewFile {
  public:
    // Creates `path`; fails when something already exists there.
    static Result<NewFile> createExclusive(const std::filesystem::path& path);

    Status write(std::string_view bytes);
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

// Whether the last step of `path` is a symbolic link. On Windows that is any reparse point
// that stands for another name (a symbolic link or a junction), not a cloud placeholder.
bool isLink(const std::filesystem::path& path);

// One entry of a folder: its name as the file system stores it, whether it is a folder
// (a symbolic link is not, wherever it points) and whether it is a symbolic link.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isLink = false;
};

// The entries of a folder without "." and "..", in no particular order; read with one pass
// over the folder, asking the file system about an entry only when the listing does not say
// what kind it is.
Result<std::vector<FolderEntry>> listEntries(const std::filesystem::path& folder);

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

}  // namespace platform
