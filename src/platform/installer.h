// What the program update needs from the system: a file that nobody else can have
// prepared, the check of a downloaded installer's signature, and starting it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// The user's folder for temporary files (TMPDIR, or the system's default).
std::filesystem::path tempFolder();

// Creates `path` and writes `bytes` into it with the permission bits `mode`. Fails when
// anything already exists there, a symbolic link included: the file is always a new
// one of ours, never one that another user of the computer prepared in a shared folder.
Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// Checks that the installer at `path` carries a valid Authenticode signature from a
// trusted publisher and was not changed since it was signed. On Windows this is
// WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2, no user interface, and the
// revocation of the whole chain checked; any result other than success is an error
// whose text says why. Systems that cannot run Windows installers always give an error.
Status verifyInstallerSignature(const std::filesystem::path& path);

// Starts the installer at `path` with its window hidden and with exactly `commandLine`
// as its command line, without waiting for it. Nothing is started unless
// verifyInstallerSignature succeeds first; its error is then the answer.
Status startInstaller(const std::filesystem::path& path, const std::string& commandLine);

}  // namespace platform
