#include "update/handler.h"

#include <ctime>
#include <fstream>

#include "core/access.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "core/page_version.h"
#include "core/version.h"
#include "json/writer.h"
#include "platform/atomic_file.h"
#include "platform/installer.h"
#include "platform/process.h"
#include "update/fetch.h"
#include "update/version_file.h"

namespace update {

namespace {

constexpr std::string_view kPageName = "Skeinfold.html";
constexpr std::size_t kProductWordWindow = 4096;

// A real application page names the product near its top and carries a version.
std::optional<std::string> pageVersionOf(std::string_view download) {
    if (download.substr(0, kProductWordWindow).find(core::productName) == std::string_view::npos)
        return std::nullopt;
    return core::appVersionPattern(download);
}

void answerVersions(http::Response& res) {
    auto file = fetchURL(updateBase() + "/version.txt", kVersionFileLimit, OverLimit::cut);
    if (!file) return core::jsonError(res, 424, file.error().message);
    const PublishedVersions versions = parseVersionFile(*file);
    if (versions.page.empty()) return core::jsonError(res, 424, "version.txt has no html= version");
    json::Writer w;
    w.beginObject()
        .field("exe", versions.program)
        .field("latest", versions.page)
        .field("serverVersion", core::programVersion)
        .endObject();
    core::writeJson(res, w.str());
}

void updatePage(http::Response& res) {
    auto page = fetchURL(updateBase() + "/" + std::string(kPageName), kPageLimit);
    if (!page) return core::jsonError(res, 424, page.error().message);
    const auto version = pageVersionOf(*page);
    if (!version)
        return core::jsonError(res, 424, "the download isn't a Skeinfold page — nothing was changed");

    const auto target = core::appFilesDir() / kPageName;
    // Keeping the page it replaces is a courtesy; the update goes on without it.
    if (Result<std::string> current = platform::readWholeFile(target))
        (void)platform::writeFileAtomic(core::appFilesDir() / "Skeinfold.previous.html", *current);
    if (auto written = platform::writeFileAtomic(target, *page); !written)
        return core::jsonError(res, 500, "couldn't save the new version");
    core::logf("updated Skeinfold.html to {}", *version);
    json::Writer w;
    w.beginObject()
        .field("file", "App Files/" + std::string(kPageName))
        .field("ok", "true")
        .field("version", *version)
        .endObject();
    core::writeJson(res, w.str());
}

// The folder the installer puts the program into: the executable's, without the final
// separator (the installer's /D= takes the rest of the command line as it is).
std::string installFolder() {
    std::string folder = core::exeDir().string();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

}  // namespace

std::string updateBase() {
    std::string base = platform::environment("SKEINFOLD_UPDATE_URL");
    if (base.empty()) return std::string(kMakerDownloadBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string installerCommandLine(const std::filesystem::path& installer, const std::string& folder) {
    return "\"" + installer.string() + "\" /S /RELAUNCH /D=" + folder;
}

Status runInstaller(const std::filesystem::path& installer, const std::string& folder) {
    return platform::startInstaller(installer, installerCommandLine(installer, folder));
}

void handleUpdate(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, POST, OPTIONS")) return;
    if (req.method() == "GET") return answerVersions(res);
    if (req.method() == "POST") return updatePage(res);
    core::jsonError(res, 405, "use GET or POST");
}

void handleUpdateExe(http::Request& req, http::Response& res) {
    res.setHeader("Content-Type", "application/json");
    if (req.method() != "POST") return core::jsonError(res, 405, "use POST");
    if (!core::isLocalhost(req))
        return core::jsonError(res, 403, "the program can only be updated from the computer it runs on");

    auto installer = fetchURL(updateBase() + "/Skeinfold-Setup.exe", kInstallerLimit);
    if (!installer) return core::jsonError(res, 424, installer.error().message);
    if (installer->size() < kInstallerMinimum || !installer->starts_with("MZ"))
        return core::jsonError(res, 424, "the download isn't a Windows installer — nothing was changed");

    // The temporary folder is shared with every user of the computer: the file must be a
    // new one of ours, never something already waiting under the predictable name.
    const auto path =
        platform::tempFolder() /
        ("Skeinfold-Setup-" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".exe");
    if (auto saved = platform::writeNewFile(path, *installer, 0755); !saved)
        return core::jsonError(res, 500, "couldn't save the installer");

    const std::string folder = installFolder();
    core::logf("program update: running {} for {}", path.string(), folder);
    if (auto started = runInstaller(path, folder); !started)
        return core::jsonError(res, 500, "couldn't start the installer: " + started.error().message);
    core::writeOk(res);
}

}  // namespace update
