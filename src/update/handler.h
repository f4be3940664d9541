// The page's update endpoints: which versions are published, replacing the application
// page with the published one, and downloading and starting the program's installer.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "http/message.h"

namespace update {

// The maker's download location, used when "SKEINFOLD_UPDATE_URL" is not set.
inline constexpr std::string_view kMakerDownloadBase = "https://downloads.skeinfold.example/latest";

// Read limits of the three downloads.
inline constexpr std::size_t kVersionFileLimit = 256;
inline constexpr std::size_t kPageLimit = std::size_t{64} << 20;
inline constexpr std::size_t kInstallerLimit = std::size_t{200} << 20;
// The smallest download that can be the installer.
inline constexpr std::size_t kInstallerMinimum = 102400;

// "SKEINFOLD_UPDATE_URL" without trailing slashes when set, else the maker's location.
std::string updateBase();

// The installer's command line: the quoted path, then " /S /RELAUNCH /D=" and the
// install folder, unquoted and last (the installer takes the rest of the line).
std::string installerCommandLine(const std::filesystem::path& installer, const std::string& installFolder);

// Starts the installer without waiting for it; gives back why it could not start.
Status runInstaller(const std::filesystem::path& installer, const std::string& installFolder);

// GET: the published versions; POST: replaces the application page with the published one.
void handleUpdate(http::Request& req, http::Response& res);
// POST from this computer: downloads the installer and starts it.
void handleUpdateExe(http::Request& req, http::Response& res);

}  // namespace update
