// The versions of pages this server last read out or saved, kept as the base a later merge
// of two versions starts from: an engine's conflict copy and the page beside it both
// descend from the last version that was in step, and the files alone do not tell which
// that was. Kept in a folder of the program's own ("App Files/Sync bases"), never in the
// notebooks' folder, which the engine copies.
//
// Layout: one folder per page, named by a hash of the page's path (so any name is safe and
// nothing from outside reaches a path), holding a file "page" with that path, the page
// file of each version kept, "<sequence>-<hash of its entity tag>.base", and for a version
// this server saved, "<hash of its bytes>.parent" naming the tag it was saved over. The last few
// versions of a page are kept; pages that are gone lose theirs after a while (prune()).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace filesync {

// core::appFilesDir()/"Sync bases".
std::filesystem::path defaultBaseFolder();

class BaseStore {
  public:
    // The versions kept per page.
    static constexpr int kKeptPerPage = 4;

    explicit BaseStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Keeps `pageFile`, the bytes of the version `tag` (an entity tag as the store gives it)
    // of the page at `pagePath` (its notebook/section/file path in the store), as that
    // page's newest version. Remembering a version kept already only makes it the newest.
    Status remember(std::string_view pagePath, std::string_view tag, std::string_view pageFile);
    // The same with the page file read by `readPageFile` only when this version is not
    // kept yet: a page read out again and again costs a look at its folder.
    Status remember(std::string_view pagePath, std::string_view tag,
                    const std::function<Result<std::string>()>& readPageFile);

    // The page file of version `tag` of the page; none when it is not kept.
    Result<std::optional<std::string>> find(std::string_view pagePath, std::string_view tag) const;

    // The newest version kept of the page.
    Result<std::optional<std::string>> newest(std::string_view pagePath) const;

    // Notes that the version of the page holding `pageFile` was saved over version
    // `parentTag`: the version both computers had before each saved its own.
    Status rememberParent(std::string_view pagePath, std::string_view pageFile, std::string_view parentTag);
    // The base of two versions of the page (a page and its conflict copy, as bytes): the
    // version one of them was saved over when this server saved it, else the newest kept
    // that is neither of them; none when no such version is kept.
    Result<std::optional<std::string>> baseFor(std::string_view pagePath, std::string_view one,
                                               std::string_view other) const;

    // Drops the versions of the pages that `pageExists` says are gone and whose newest
    // version is older than `age`.
    void prune(const std::function<bool(std::string_view pagePath)>& pageExists,
               std::chrono::hours age = std::chrono::hours(24 * 30));

  private:
    std::filesystem::path pageFolder(std::string_view pagePath) const;

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
};

}  // namespace filesync
