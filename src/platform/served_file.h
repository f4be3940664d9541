// What the HTTP layer needs of the files it serves: a file's kind, size and times, and its
// bytes read at an offset or handed to a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "platform/socket.h"

namespace platform {

// An error of this unit carries the status of the answer about the file, the same on every
// system: 404 when there is no such file (or the path cannot name one), 403 when access is
// refused, 500 for anything else. Its message is the system's description.

struct FileStatus {
    bool isFolder = false;
    bool isRegular = false;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;      // since 1970, UTC
    std::int64_t modifiedNanoseconds = 0;  // within the second
    std::uint64_t identity = 0;            // tells apart files of one volume
};

// The status of what `path` names, links followed.
Result<FileStatus> fileStatus(const std::filesystem::path& path);

// Whether the folder's entries may be listed.
Status checkFolderListable(const std::filesystem::path& folder);

// The absolute path that `path` names with every link followed and no "." or ".." left.
Result<std::filesystem::path> resolvedPath(const std::filesystem::path& path);

// A file open for reading, closed when it goes.
class ReadableFile {
  public:
    ReadableFile() = default;
    static Result<ReadableFile> open(const std::filesystem::path& path);
    // Opens the file in one step that refuses a link anywhere on its path, from the root of
    // the volume on; fails when there is one, and where the system has no such step.
    static Result<ReadableFile> openLinkFree(const std::filesystem::path& path);
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ~ReadableFile();

    bool isOpen() const { return handle_ != -1; }
    // The status of the open file.
    Result<FileStatus> status() const;
    // Reads up to `length` bytes at `offset`: how many were read (0 at the end).
    Result<std::size_t> readAt(char* out, std::size_t length, std::uint64_t offset) const;
    // Reads exactly `length` bytes at `offset`; false when the file ends sooner or fails.
    bool readExactly(char* out, std::size_t length, std::uint64_t offset) const;
    // Sends some of the `length` bytes from `offset` to the non-blocking socket, as much as
    // it takes without waiting. 0 bytes without `wouldBlock` means the file ended sooner (it
    // shrank) or could not be read, or the connection failed (then `error` is set). A peer
    // that has gone costs only this call.
    SocketIo sendSomeTo(SocketHandle socket, std::uint64_t offset, std::uint64_t length) const;

  private:
    explicit ReadableFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a descriptor or a handle
};

}  // namespace platform
