// Starting the browser that shows the application page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// Browsers that can show a chromeless app window, best first. Paths that may not exist,
// or may be folders; the caller picks the first usable one.
std::vector<std::filesystem::path> appBrowserCandidates();
// Arguments this desktop needs on top of the app-window ones (the window class, which
// groups the windows under the program's name).
std::vector<std::string> appWindowExtraArgs();
// Browsers that open an address in an ordinary window, best first (same caveats).
std::vector<std::filesystem::path> plainBrowserCandidates();
// The program and arguments that open an address in the user's default browser.
std::vector<std::string> defaultBrowserCommand(const std::string& address);
// The user's folder for per-user settings; empty when it cannot be determined.
std::filesystem::path userConfigDir();
// Starts a program (a path, or a name looked up on the search path) with the given
// arguments, detached from this process: a session of its own, its standard streams on
// the null device. Never waits for it; gives back the start error, if any.
Status startProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
