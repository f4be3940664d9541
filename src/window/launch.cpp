#include "window/launch.h"

#include "core/app_folders.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "window/presence.h"

namespace window {

namespace fs = std::filesystem;

namespace {

bool browserDisabled() {
    return !platform::environment("SKEINFOLD_NO_BROWSER").empty();
}

std::optional<fs::path> firstUsable(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

void openApp(const std::string& address) {
    windowState().expectWindow();
    if (openAppWindow(address)) return;
    openBrowser(address);
}

std::optional<fs::path> findAppBrowser() {
    return firstUsable(platform::appBrowserCandidates());
}

std::vector<std::string> appWindowArgs(const std::string& address, const fs::path& profile) {
    std::vector<std::string> args{
        "--app=" + address + "?app=1", "--user-data-dir=" + profile.string(),
        "--window-size=1400,900",      "--no-first-run",
        "--no-default-browser-check",  "--disable-features=Translate,msEdgeStartupBoost",
    };
    for (auto& extra : platform::appWindowExtraArgs()) args.push_back(std::move(extra));
    return args;
}

fs::path windowProfileDir() {
    fs::path base = platform::userConfigDir();
    if (base.empty()) base = core::appFilesDir();
    const fs::path profile = base / "Skeinfold" / "Window";
    std::error_code ec;
    fs::create_directories(profile, ec);  // the browser copes with a missing folder itself
    return profile;
}

bool openAppWindow(const std::string& address) {
    if (browserDisabled()) return false;
    const auto browser = findAppBrowser();
    if (!browser) return false;
    return static_cast<bool>(
        platform::startProgram(browser->string(), appWindowArgs(address, windowProfileDir())));
}

void openBrowser(const std::string& address) {
    if (browserDisabled()) return;
    if (auto browser = firstUsable(platform::plainBrowserCandidates())) {
        (void)platform::startProgram(browser->string(), {address});
        return;
    }
    auto command = platform::defaultBrowserCommand(address);
    if (command.empty()) return;
    const std::string program = command.front();
    command.erase(command.begin());
    (void)platform::startProgram(program, command);
}

}  // namespace window
