// Showing the application page: in a chromeless browser app window with a profile of the
// program's own, else in an ordinary browser window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace window {

// Expects a window (so the watch allows it time to appear), then opens the page in an app
// window, or in an ordinary browser when no app window could be started.
void openApp(const std::string& address);
// Starts an app window; false when none was started (no browser, a failed start, or
// SKEINFOLD_NO_BROWSER set).
bool openAppWindow(const std::string& address);
// The first candidate browser that exists and is not a folder.
std::optional<std::filesystem::path> findAppBrowser();
// The arguments of an app window for the page address and the profile folder.
std::vector<std::string> appWindowArgs(const std::string& address, const std::filesystem::path& profile);
// The browser profile of every app window, created when missing.
std::filesystem::path windowProfileDir();
// Opens the page address, as given, in an ordinary browser window.
void openBrowser(const std::string& address);

}  // namespace window
