// What the readers of files on Windows keep: only regular files on a disk, never a folder,
// a pipe, a console or a device opened under a file's name. Internal to the Windows side
// of the platform layer.
#pragma once

#include <windows.h>

namespace platform::win {

bool isRegularDiskFile(HANDLE handle);

}  // namespace platform::win
