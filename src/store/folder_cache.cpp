/*
 * Serves folder views from memory for as long as a stamp of modification times and order file size
 * stays equal, and lists the folder again otherwise. view() takes the stamp, compares it with the
 * remembered one and, after a fresh read, keeps the result only when the stamp is old enough. Each
 * view it hands out from memory is marked as seen; sweep() drops the unmarked entries and clears
 * the marks, so it belongs after a complete walk, not in the middle of one.
 */
#include "store/folder_cache.h"

#include <cstdint>
#include <optional>

#include "store/folders.h"
#include "store/names.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// File times are coarse on some file systems (two seconds on FAT), so two changes within
// one tick look alike. A folder changed more recently than this is read every time
// instead of being trusted to its time.
constexpr auto kSettleTime = std::chrono::seconds(2);

NameList withoutDotNames(const NameList& names) {
    NameList kept;
    for (const std::string& name : names) {
        if (!name.starts_with('.')) kept.push_back(name);
    }
    return kept;
}

NameList storeFiles(const NameList& names) {
    NameList kept;
    for (const std::string& name : names) {
        if (isAllowedExtension(name)) kept.push_back(name);
    }
    return kept;
}

Result<FolderView> readView(const fs::path& folder) {
    Result<Listing> listing = listFolder(folder);
    if (!listing) return std::unexpected(listing.error());
    return FolderView{readOrder(folder, withoutDotNames(listing->folders)),
                      readOrder(folder, storeFiles(listing->others))};
}

}  // namespace

// A missing order file still gives a stamp, but any other error gives none, which makes view()
// read the folder and remember nothing.
std::optional<FolderCache::Stamp> FolderCache::stampOf(const fs::path& folder) {
    std::error_code ec;
    Stamp stamp;
    stamp.folder = fs::last_write_time(folder, ec);
    if (ec) return std::nullopt;
    fs::path order = folder / kOrderFile;
    stamp.order = fs::last_write_time(order, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        stamp.order = Time::min();  // no order file: nothing of it to watch
        return stamp;
    }
    if (ec) return std::nullopt;
    stamp.orderSize = fs::file_size(order, ec);
    if (ec) return std::nullopt;
    return stamp;
}

// With a limit of two seconds, a folder changed at 10:00:05 is not settled at 10:00:06, as only
// times before 10:00:04 pass. Time::min() for a missing order file passes.
bool FolderCache::settled(const Stamp& stamp) {
    Time settledBefore = Time::clock::now() - kSettleTime;
    return stamp.folder < settledBefore && stamp.order < settledBefore;
}

Result<FolderView> FolderCache::view(const fs::path& folder) {
    // Taken before the folder is read: a change during the read then leaves an older stamp in the
    // entry, and the next call reads again.
    std::optional<Stamp> stamp = stampOf(folder);
    fs::path::string_type key = folder.native();
    auto found = entries_.find(key);
    if (stamp && found != entries_.end() && found->second.stamp == *stamp) {
        found->second.seen = true;
        return found->second.view;
    }
    Result<FolderView> view = readView(folder);
    if (view && stamp && settled(*stamp)) {
        entries_.insert_or_assign(std::move(key), Entry{*stamp, *view});
    } else if (found != entries_.end()) {
        entries_.erase(found);
    }
    return view;
}

// The pointer leads into the map, so it must not be used after a later view() or sweep() replaces
// or erases the entry. The entry is not marked as seen here.
const FolderView* FolderCache::unchangedView(const fs::path& folder) const {
    auto found = entries_.find(folder.native());
    if (found == entries_.end()) return nullptr;
    std::optional<Stamp> stamp = stampOf(folder);
    return stamp && *stamp == found->second.stamp ? &found->second.view : nullptr;
}

void FolderCache::sweep() {
    std::erase_if(entries_, [](const auto& item) { return !item.second.seen; });
    for (auto& [key, entry] : entries_) entry.seen = false;
}

}  // namespace store
