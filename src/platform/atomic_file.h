// Whole-file writes that never leave a partly written file under the final name: the
// content goes to a temporary file beside the target, is flushed to the disk, and then
// takes the target's name in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace platform {

// A write in progress: the content is appended piece by piece to a temporary file of
// its own (named after the target, the writing process's id and ".tmp", so it is never
// listed and a leftover can be told from a write in progress), and
// commit() makes it the target. Dropped without commit(), the temporary file is removed
// and the target stays as it was. Concurrent writes of one path never mix: the path
// ends up holding the whole content of one of them.
//
// Small pieces are gathered into larger writes, and the disk starts on the content while
// more arrives, so that a large file is mostly on the disk by the time commit() flushes it.
// The file that commit() replaced is given back to the file system only when the
// AtomicFile goes: a caller can answer first and leave that work for afterwards.
class AtomicFile {
  public:
    // The new content goes to a file that `access` lets read.
    static Result<AtomicFile> create(const std::filesystem::path& path,
                                     FileAccess access = FileAccess::everyone);

    Status write(std::string_view bytes);
    // Flushes the content and its name to the disk: when it succeeds, the target holds the
    // whole content, also across a crash.
    Status commit();
    // The same, unless the target holds these very bytes already: then it stays as it is
    // (its time, which file it is) and the new content goes. False when nothing was replaced.
    Result<bool> commitIfChanged();

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();

  private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, NewFile file)
        : target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)) {}
    Status writeThrough(std::string_view bytes);
    Status writePending();
    Status finishWriting();
    Status replaceTarget();
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::optional<NewFile> file_;
    std::string pending_;            // small pieces not yet written
    std::uint64_t written_ = 0;      // bytes handed to the file
    std::uint64_t startedFrom_ = 0;  // the bytes the disk was last started on, from here
    std::uint64_t startedUpTo_ = 0;  // up to here
    FileHold replaced_;
};

// Writes `content` to `path` through an AtomicFile: the path holds either its old or
// the whole new content at every moment, also across a crash.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view content,
                       FileAccess access = FileAccess::everyone);

// The same, unless the file holds `content` already: then nothing is written. A file
// rewritten with the bytes it had still looks changed (a new time, a new file), and a sync
// engine copies it to every other computer again; the one rule for the store's files.
Status writeFileIfChanged(const std::filesystem::path& path, std::string_view content,
                          FileAccess access = FileAccess::everyone);

// A name for a hidden working folder of this process, ".<base>.<pid>-<stamp>-<n>.importing",
// unlike any other it makes.
std::string workingFolderName(std::string_view base);

// Removes the temporary files and working folders below `folder` that processes no longer
// running left behind (a process killed during a write or an import cannot remove its
// own). Those of running processes, this one included, stay. Links are not followed.
void removeLeftoverTempFiles(const std::filesystem::path& folder);

}  // namespace platform
