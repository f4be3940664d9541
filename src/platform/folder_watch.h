// A watch over a tree of folders that reports which paths changed below it, coalesced, on a
// thread of its own. It uses the system's notifications where it can (inotify, or
// ReadDirectoryChangesW over the whole tree) and otherwise compares the folders' listings
// every few seconds: where the system's watches run out, on a network drive, or when the
// system's watch fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

struct FolderWatchOptions {
    // Changes are gathered this long after the first before they are reported together.
    std::chrono::milliseconds settle{100};
    // How often the listings are compared where the tree cannot be watched.
    std::chrono::milliseconds pollEvery{3000};
    // Compares listings even where the system could watch (for tests).
    bool forcePolling = false;
};

// What changed since the last report: files or folders added, changed, removed or renamed
// (both names), as absolute paths below the root, sorted, each once. `rescan` says changes
// were lost (the system's queue overflowed, or the watch changed its way): anything may have
// changed.
struct FolderChanges {
    std::vector<std::filesystem::path> paths;
    bool rescan = false;
};

class FolderWatch {
  public:
    using Callback = std::function<void(const FolderChanges&)>;
    // Starts watching `root`, an existing folder; `changed` is called on the watch's thread,
    // never twice at once.
    static Result<std::unique_ptr<FolderWatch>> start(const std::filesystem::path& root, Callback changed,
                                                      FolderWatchOptions options = {});
    // Stops: once it returns, `changed` is not called again.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Whether the listings are compared rather than watched, and why ("" when watched).
    bool polling() const;
    std::string pollingWhy() const;

    struct Impl;

  private:
    explicit FolderWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The system's side, in posix/ and windows/: a watch that calls `changed` with each path the
// system names and `lost(stillWatching)` when changes were dropped (false: the watch has
// stopped working, the caller compares listings from then on), on a thread of its own until
// it is destroyed. Fails with the reason when the tree cannot be watched so.
class SystemFolderWatch {
  public:
    virtual ~SystemFolderWatch() = default;
};
struct SystemWatchCalls {
    std::function<void(const std::filesystem::path&)> changed;
    std::function<void(bool stillWatching)> lost;
};
Result<std::unique_ptr<SystemFolderWatch>> watchFolderTree(const std::filesystem::path& root,
                                                           SystemWatchCalls calls);

}  // namespace platform
