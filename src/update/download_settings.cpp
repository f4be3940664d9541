// What every download shares, whichever HTTPS client the system uses.
#include <mutex>

#include "core/version.h"
#include "update/fetch.h"

namespace update {

namespace {

std::mutex gSettingsLock;
DownloadSettings gSettings;

}  // namespace

void setDownloadSettings(DownloadSettings settings) {
    std::lock_guard lock(gSettingsLock);
    gSettings = std::move(settings);
}

DownloadSettings downloadSettings() {
    std::lock_guard lock(gSettingsLock);
    return gSettings;
}

std::string userAgent() {
    return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 "
           "Safari/537.36 Skeinfold/" +
           std::string(core::programVersion);
}

}  // namespace update
