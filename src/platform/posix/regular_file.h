// Opening a file for reading that is only ever a regular file: a pipe or a device under a
// file's name must not make a reader wait for ever. Internal to the POSIX side of the
// platform layer; every reader of files there opens them through it.
#pragma once

#include <sys/stat.h>

#include "base/result.h"

namespace platform {

// Opens `path` (relative to the folder `dir`, or AT_FDCWD) for reading with the extra
// open flags: without waiting, then kept only if it is a regular file, and made blocking
// again. The descriptor, with the file's status in `info`; else an error with the status
// file_error.h gives ("is a folder" and "not a regular file" with 404).
Result<int> openRegularFile(int dir, const char* path, int extraFlags, struct stat& info);

// The same for a descriptor just opened with O_NONBLOCK: kept, or closed and refused.
Result<int> keepRegularFile(int fd, struct stat& info);

}  // namespace platform
