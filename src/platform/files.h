// The file-system calls the store and the import need beyond std::filesystem: files that are
// written durably, and renames that never replace what is already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

  private:
    explicit NewFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The whole content of a file; fails for a missing or unreadable file and for a folder.
Result<std::string> readWholeFile(const std::filesystem::path& path);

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

}  // namespace platform
