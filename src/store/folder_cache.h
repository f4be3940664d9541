// The folder views behind the tree answer, kept between requests so that a tree of
// thousands of pages answers without reading every folder again.
#pragma once

#include <optional>
#include <string_view>

#include "platform/files.h"
#include "store/conflicts.h"
#include "store/order.h"

namespace store {

// What the tree shows of a folder: the subfolders without dot names (the store, a notebook)
// or the store files (a section).
enum class FolderShows { subfolders, storeFiles };

// The stamps a view was read under: the folder's own, which moves when an entry is added,
// removed or renamed, and its ".order" file's, which moves when the file is rewritten.
struct FolderStamp {
    platform::FileStamp folder;
    std::optional<platform::FileStamp> order;
    bool operator==(const FolderStamp&) const = default;
};

// One folder's view as last read, in display order.
struct CachedFolder {
    NameList names;
    // Of a section: the names that stand for a page whose content is not on this computer,
    // in ascending byte order (folder_entries.h, placeholderOf).
    NameList placeholders;
    // Of a section: the conflict copies left beside its pages, which are not among the names.
    std::vector<ConflictMark> conflicts;
    // False when the folder could not be read: the tree leaves it out.
    bool readable = false;
    // Read once the folder had settled: handed out again while the stamps hold.
    bool trusted = false;
    FolderStamp stamp;
};

// What bringing a view up to date did.
enum class Refresh { unchanged, read, unreadable };

// Brings `cached` up to date with the open `folder`: the view is read again unless it is
// trusted and the stamps still hold.
Refresh refreshFolder(CachedFolder& cached, const platform::FolderHandle& folder, FolderShows shows);

// The same for the folder `name` in `parent`, which is opened only when it must be read.
Refresh refreshFolder(CachedFolder& cached, const platform::FolderHandle& parent, std::string_view name,
                      FolderShows shows);

}  // namespace store
