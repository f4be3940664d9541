// The folder listings behind the tree answer, kept between requests so that a tree of
// thousands of pages answers without reading every folder again.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "store/order.h"

namespace store {

// What the tree shows of one folder: its subfolders (without dot names) and its store
// files, each in display order.
struct FolderView {
    NameList folders;
    NameList files;
};

// Reads a folder's view once and hands it out again while the folder and its ".order"
// file keep their modification times: adding, removing or renaming an entry changes the
// folder's time, rewriting the order file changes its own. Not thread-safe: the caller
// holds one lock around a whole walk.
class FolderCache {
  public:
    // The view of `folder`, read again when it may have changed.
    Result<FolderView> view(const std::filesystem::path& folder);
    // The remembered view of `folder` when the folder is known and unchanged since it was
    // read, else nothing. Copies nothing and reads no folder.
    const FolderView* unchangedView(const std::filesystem::path& folder) const;
    // Forgets the folders not asked for since the last sweep (gone from the store).
    void sweep();

  private:
    using Time = std::filesystem::file_time_type;
    struct Stamp {
        Time folder;
        Time order;
        std::uintmax_t orderSize = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        FolderView view;
        bool seen = true;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path& folder);
    static bool settled(const Stamp& stamp);

    // Keyed by the path in the system's own encoding (UTF-16 on Windows).
    std::unordered_map<std::filesystem::path::string_type, Entry> entries_;
};

}  // namespace store
