#include "app/outside_watch.h"

#include <memory>
#include <mutex>

#include "core/app_folders.h"
#include "core/log.h"

namespace app {

namespace {

std::mutex watchMutex;
std::unique_ptr<platform::FolderWatch> watch;

events::OutsideChanges& outsideChanges() {
    static events::OutsideChanges changes(
        core::notebooksDir(),
        [](std::string_view name, std::string_view data) { eventsHub().publish(name, data); });
    return changes;
}

}  // namespace

events::Hub& eventsHub() {
    static events::Hub hub;
    return hub;
}

void onFolderChanged(events::OutsideChanges::Listener listener) {
    outsideChanges().onFolderChanged(std::move(listener));
}

void watchNotebooks() {
    auto& changes = outsideChanges();
    auto started = platform::FolderWatch::start(
        core::notebooksDir(), [&changes](const platform::FolderChanges& c) { changes.take(c); });
    if (!started) {
        core::logf("not watching the notebooks folder: {}", started.error().message);
        return;
    }
    if ((*started)->polling())
        core::logf("watching the notebooks folder by comparing listings: {}", (*started)->pollingWhy());
    std::lock_guard lock(watchMutex);
    watch = std::move(*started);
}

void stopWatchingNotebooks() {
    std::unique_ptr<platform::FolderWatch> stopping;
    {
        std::lock_guard lock(watchMutex);
        stopping = std::move(watch);
    }
    stopping.reset();
    eventsHub().closeAll();
}

}  // namespace app
