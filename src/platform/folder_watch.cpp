// The portable side of the folder watch: gathering and reporting changes, and comparing
// listings where the system cannot watch.
#include "platform/folder_watch.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What a listing says of an entry: enough to tell that it changed.
struct Listed {
    bool isFolder = false;
    std::optional<FileStamp> stamp;
    bool operator==(const Listed&) const = default;
};
using Listing = std::map<fs::path, Listed>;

// The entries below an open folder, one stamp each, read by name from the open folder;
// symbolic links are not followed, entries that cannot be read are left out.
void listFolder(const FolderHandle& folder, const fs::path& path, Listing& into) {
    auto entries = folder.entries();
    if (!entries) return;
    for (const auto& entry : *entries) {
        Listed listed;
        listed.isFolder = entry.isFolder;
        if (auto stamp = folder.entryStamp(entry.name); stamp) listed.stamp = *stamp;
        const fs::path child = path / fromUtf8(entry.name);
        into.emplace(child, listed);
        if (!entry.isFolder) continue;
        if (auto sub = folder.openFolder(entry.name)) listFolder(*sub, child, into);
    }
}

Listing listTree(const fs::path& root) {
    Listing listing;
    if (auto folder = FolderHandle::open(root)) listFolder(*folder, root, listing);
    return listing;
}

// The paths whose entries differ between two listings.
void addDifferences(const Listing& before, const Listing& after, std::set<fs::path>& into) {
    for (const auto& [path, listed] : after) {
        auto old = before.find(path);
        if (old == before.end() || !(old->second == listed)) into.insert(path);
    }
    for (const auto& [path, listed] : before)
        if (!after.contains(path)) into.insert(path);
}

}  // namespace

struct FolderWatch::Impl {
    fs::path root;
    Callback changed;
    FolderWatchOptions options;
    std::unique_ptr<SystemFolderWatch> system;

    std::mutex mutex;
    std::condition_variable wake;
    std::set<fs::path> pending;
    Clock::time_point firstPending;
    bool rescan = false;
    bool stopping = false;
    bool systemFailed = false;  // the system's watch stopped: listings from now on
    bool polling = false;
    std::string pollingWhy;
    Listing listing;  // the last listing, while polling
    Clock::time_point nextPoll;
    std::thread thread;

    void note(const fs::path& path) {
        std::lock_guard lock(mutex);
        if (pending.empty() && !rescan) firstPending = Clock::now();
        pending.insert(path);
        wake.notify_all();
    }
    void lost(bool stillWatching) {
        std::lock_guard lock(mutex);
        if (pending.empty() && !rescan) firstPending = Clock::now();
        rescan = true;
        if (!stillWatching) systemFailed = true;
        wake.notify_all();
    }

    void startPolling(std::string why) {
        polling = true;
        pollingWhy = std::move(why);
        const auto began = Clock::now();
        listing = listTree(root);
        planPoll(Clock::now() - began);
    }
    // The next comparison after pollEvery, or later where one listing takes long: comparing
    // costs a few percent of a core however large the tree, never a whole one.
    void planPoll(Clock::duration took) {
        nextPoll = Clock::now() + std::max<Clock::duration>(options.pollEvery, took * 30);
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (systemFailed && !polling) {
                // Destroyed here, not on its own thread, which its destructor joins.
                auto failed = std::move(system);
                std::fprintf(stderr, "folder watch: the system's watch stopped; comparing listings\n");
                lock.unlock();
                failed.reset();
                lock.lock();
                startPolling("the system's watch stopped");
            }
            const bool due = !pending.empty() || rescan;
            auto until = due ? firstPending + options.settle : Clock::time_point::max();
            if (polling) until = std::min(until, nextPoll);
            wake.wait_until(lock, until, [&] {
                return stopping || (systemFailed && !polling) || (!due && (!pending.empty() || rescan));
            });
            if (stopping) break;
            const auto now = Clock::now();
            if (polling && now >= nextPoll) {
                lock.unlock();
                Listing fresh = listTree(root);
                const auto took = Clock::now() - now;
                lock.lock();
                const bool hadNone = pending.empty() && !rescan;
                addDifferences(listing, fresh, pending);
                listing = std::move(fresh);
                if (hadNone && !pending.empty()) firstPending = now - options.settle;  // report at once
                planPoll(took);
            }
            if ((pending.empty() && !rescan) || Clock::now() < firstPending + options.settle) continue;
            FolderChanges changes;
            changes.paths.assign(pending.begin(), pending.end());
            changes.rescan = rescan;
            pending.clear();
            rescan = false;
            lock.unlock();
            changed(changes);
            lock.lock();
        }
    }
};

FolderWatch::FolderWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FolderWatch::~FolderWatch() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->wake.notify_all();
    }
    impl_->system.reset();
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool FolderWatch::polling() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->polling || impl_->systemFailed;
}

std::string FolderWatch::pollingWhy() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pollingWhy;
}

Result<std::unique_ptr<FolderWatch>> FolderWatch::start(const fs::path& root, Callback changed,
                                                        FolderWatchOptions options) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return makeError("watch " + toUtf8(root) + ": not a folder");
    auto impl = std::make_unique<Impl>();
    impl->root = root;
    impl->changed = std::move(changed);
    impl->options = options;
    Impl* self = impl.get();
    if (options.forcePolling) {
        self->startPolling("asked for");
    } else {
        auto system = watchFolderTree(
            root, {[self](const fs::path& p) { self->note(p); }, [self](bool still) { self->lost(still); }});
        if (system) {
            self->system = std::move(*system);
        } else {
            std::fprintf(stderr, "folder watch: %s; comparing listings every %lld ms\n",
                         system.error().message.c_str(), static_cast<long long>(options.pollEvery.count()));
            self->startPolling(system.error().message);
        }
    }
    self->thread = std::thread([self] { self->run(); });
    return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(impl)));
}

}  // namespace platform
