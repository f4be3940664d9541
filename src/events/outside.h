// Changes made to the Notebooks folder from outside the server (a sync engine, another
// program): the folder watch reports them here, and they go on to the windows as events
// and to the listeners that fold or index them.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/folder_watch.h"

namespace events {

class OutsideChanges {
  public:
    using Listener = std::function<void(const std::filesystem::path& folder)>;
    // Sends an event to the windows (Hub::publish).
    using Publish = std::function<void(std::string_view name, std::string_view data)>;
    OutsideChanges(std::filesystem::path notebooks, Publish publish);

    // Calls `listener` with each folder in which an entry was added, changed, removed or
    // renamed (a section's folder for a page), once per report; with the Notebooks folder
    // itself when changes were lost and anything may have changed. On the watch's thread.
    void onFolderChanged(Listener listener);
    // The watch's callback.
    void take(const platform::FolderChanges& changes);

  private:
    std::filesystem::path notebooks_;
    Publish publish_;
    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::set<std::filesystem::path> seen_;  // page files reported before: a change to one is no new entry
};

}  // namespace events
