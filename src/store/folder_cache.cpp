#include "store/folder_cache.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "store/folder_entries.h"
#include "store/names.h"

namespace store {

using platform::FileStamp;
using platform::FolderHandle;

namespace {

// File times are coarse on some file systems (two seconds on FAT), so two changes within
// one tick look alike. A folder changed more recently than this is read every time
// instead of being trusted to its stamps.
constexpr auto kSettleTime = std::chrono::seconds(2);

bool settled(const FolderStamp& stamp) {
    const auto settledBefore = std::chrono::system_clock::now() - kSettleTime;
    return stamp.folder.modified < settledBefore && (!stamp.order || stamp.order->modified < settledBefore);
}

std::optional<FolderStamp> stampOf(const FolderHandle& folder) {
    Result<FileStamp> own = folder.stamp();
    Result<std::optional<FileStamp>> order = folder.entryStamp(kOrderFile);
    if (!own || !order) return std::nullopt;
    return FolderStamp{*own, *order};
}

// The stamps of the folder `name` in `parent`, without opening it; nothing when it is gone
// or cannot be looked at.
std::optional<FolderStamp> stampOf(const FolderHandle& parent, std::string_view name) {
    Result<std::optional<FileStamp>> own = parent.entryStamp(name);
    if (!own || !*own) return std::nullopt;
    std::string orderPath(name);
    orderPath += '/';
    orderPath += kOrderFile;
    Result<std::optional<FileStamp>> order = parent.entryStamp(orderPath);
    if (!order) return std::nullopt;
    return FolderStamp{**own, *order};
}

bool shown(const platform::FolderEntry& entry, FolderShows shows) {
    // The store never follows a link, and the engines' own files are never the user's.
    if (entry.isLink || isEngineFile(entry.name)) return false;
    if (shows == FolderShows::subfolders) return entry.isFolder && !entry.name.starts_with('.');
    return !entry.isFolder && isAllowedExtension(entry.name) && !isPdfNotesName(entry.name);
}

// Reads the view of the open `folder` into `cached`. Each stamp is taken before what it
// covers is read, so a change made meanwhile shows as a changed stamp next time.
Refresh readFolder(CachedFolder& cached, const FolderHandle& folder, FolderShows shows) {
    cached = {};
    Result<FileStamp> own = folder.stamp();
    if (!own) return Refresh::unreadable;
    Result<std::vector<platform::FolderEntry>> entries = folder.entries();
    if (!entries) return Refresh::unreadable;
    const platform::FolderEntry* orderEntry = nullptr;
    for (platform::FolderEntry& entry : *entries) {
        if (entry.name == kOrderFile) orderEntry = &entry;
        if (shows == FolderShows::storeFiles) {
            if (std::optional<std::string> stood = placeholderOf(entry)) {
                cached.placeholders.push_back(std::move(*stood));
                continue;
            }
        }
        if (shown(entry, shows)) cached.names.push_back(std::move(entry.name));
    }
    // A stand-in is listed under the name it stands for, unless that file is here too.
    std::ranges::sort(cached.placeholders);
    std::erase_if(cached.placeholders, [&](const std::string& name) {
        return std::ranges::find(cached.names, name) != cached.names.end();
    });
    cached.placeholders.erase(std::unique(cached.placeholders.begin(), cached.placeholders.end()),
                              cached.placeholders.end());
    cached.names.insert(cached.names.end(), cached.placeholders.begin(), cached.placeholders.end());

    cached.readable = true;
    cached.stamp.folder = *own;
    bool stampsKnown = true;
    std::optional<NameList> order;
    if (orderEntry) {
        // Only a plain file is read: the store follows no link, and a pipe would never end.
        Result<platform::StampedFile> file = orderEntry->isFolder || orderEntry->isLink
                                                 ? makeError("not a file")
                                                 : folder.readFile(kOrderFile);
        if (file) {
            cached.stamp.order = file->stamp;
            order = parseOrder(file->content);
        } else {
            Result<std::optional<FileStamp>> stamp = folder.entryStamp(kOrderFile);
            stampsKnown = stamp.has_value();
            if (stamp) cached.stamp.order = *stamp;
        }
    }
    cached.names = applyOrder(std::move(cached.names), order ? *order : NameList{});
    cached.trusted = stampsKnown && settled(cached.stamp);
    return Refresh::read;
}

}  // namespace

Refresh refreshFolder(CachedFolder& cached, const FolderHandle& folder, FolderShows shows) {
    if (cached.trusted && stampOf(folder) == cached.stamp) return Refresh::unchanged;
    return readFolder(cached, folder, shows);
}

Refresh refreshFolder(CachedFolder& cached, const FolderHandle& parent, std::string_view name,
                      FolderShows shows) {
    if (cached.trusted && stampOf(parent, name) == cached.stamp) return Refresh::unchanged;
    Result<FolderHandle> folder = parent.openFolder(name);
    if (!folder) {
        cached = {};
        return Refresh::unreadable;
    }
    return readFolder(cached, *folder, shows);
}

}  // namespace store
