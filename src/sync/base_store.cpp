/*
 * Keeps a few recent versions of each page on disk and picks one of them as the base for merging
 * two versions. A page's path is hashed to a folder, whose "page" file records the real path;
 * lookups treat a folder with another path as holding nothing. remember() has to come before
 * rememberParent(), which writes nothing until the folder records the page. baseFor() goes from a
 * version's bytes to the tag it was saved over and through find() to the kept file, with newest()
 * as fallback. One mutex covers each of these operations.
 */
#include "sync/base_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/app_folders.h"
#include "platform/files.h"

namespace filesync {
namespace {

namespace fs = std::filesystem;
using std::string_view;

constexpr string_view kPathFile = "page";
constexpr string_view kSuffix = ".base";
constexpr std::size_t kSequenceDigits = 10, kHashDigits = 16;

// FNV-1a over 64 bits, where the multiplication is meant to wrap. The loop takes unsigned char
// because a negative char would flip the high bits for non-ASCII paths. Folder and file names on
// disk come from this value, so a change here makes the versions already kept unfindable.
std::uint64_t fnv1a(string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::string hex(std::uint64_t value) {
    std::string out(kHashDigits, '0');
    // Fills from the last digit backwards, so small values keep their leading zeros: 0x2a ends in
    // "002a" and is still 16 characters long.
    for (std::size_t i = kHashDigits; i-- > 0; value >>= 4) out[i] = "0123456789abcdef"[value & 15];
    return out;
}

// One version kept: "<sequence>-<hash of its tag>.base".
struct Kept {
    std::uint64_t sequence = 0;
    std::string tagHash;

    std::string name() const {
        std::string digits = std::to_string(sequence);
        // Pads 12 to "0000000012", the fixed width keptNamed() expects; std::min keeps the
        // unsigned subtraction from wrapping when there are more digits than that.
        return std::string(kSequenceDigits - std::min(kSequenceDigits, digits.size()), '0') + digits + "-" +
               tagHash + std::string(kSuffix);
    }
};

std::optional<Kept> keptNamed(string_view name) {
    // The length must be 10 + 1 + 16 + 5 = 32 characters, which makes the fixed offsets below
    // valid. It also passes over "page", "writing.tmp" and the parent notes in the same folder.
    if (name.size() != kSequenceDigits + 1 + kHashDigits + kSuffix.size() || !name.ends_with(kSuffix) ||
        name[kSequenceDigits] != '-')
        return std::nullopt;
    Kept kept;
    const auto [end, error] = std::from_chars(name.data(), name.data() + kSequenceDigits, kept.sequence);
    // Parsing stops at the first character that is not a digit, so all ten must have been
    // consumed.
    if (error != std::errc() || end != name.data() + kSequenceDigits) return std::nullopt;
    kept.tagHash = std::string(name.substr(kSequenceDigits + 1, kHashDigits));
    return kept;
}

// The versions kept in a page's folder, oldest first; none when it has no folder yet.
Result<std::vector<Kept>> keptIn(const fs::path& folder) {
    if (platform::entryKind(folder) == platform::EntryKind::missing) return std::vector<Kept>{};
    auto entries = TRY(platform::listEntries(folder));
    std::vector<Kept> kept;
    for (const platform::FolderEntry& entry : entries)
        if (std::optional<Kept> k = keptNamed(entry.name); k && !entry.isFolder && !entry.isLink)
            kept.push_back(std::move(*k));
    std::ranges::sort(kept, {}, &Kept::sequence);
    return kept;
}

// Writes a file whole under its name without waiting for the disk: a base lost in a crash
// only makes a later merge keep both sides' elements.
Status writeQuickly(const fs::path& path, string_view content) {
    const fs::path temp = path.parent_path() / "writing.tmp";
    std::error_code ignored;
    // Clears what an interrupted write may have left, since the exclusive creation needs the name
    // free. One temporary name per folder is enough because callers hold the store's mutex.
    fs::remove(temp, ignored);
    platform::NewFile file = TRY(platform::NewFile::createExclusive(temp));
    TRY(file.write(content));
    TRY(file.close());
    return platform::renameReplacing(temp, path);
}

// Whether `folder` is the one of the page at `pagePath` (two paths may share a hash).
Result<bool> holdsPage(const fs::path& folder, string_view pagePath) {
    if (platform::entryKind(folder / kPathFile) == platform::EntryKind::missing) return false;
    const std::string held = TRY(platform::readWholeFile(folder / kPathFile, platform::FinalLink::refuse));
    return held == pagePath;
}

std::unexpected<Error> baseError(const Error& error) {
    return makeError("sync bases: " + error.message);
}

// The page file of the version `pick` chooses among the page's kept ones (oldest first);
// none when the folder is not the page's or `pick` chooses none.
Result<std::optional<std::string>> readKept(
    const fs::path& folder, string_view pagePath,
    const std::function<const Kept*(const std::vector<Kept>&)>& pick) {
    Result<bool> holds = holdsPage(folder, pagePath);
    if (!holds) return baseError(holds.error());
    if (!*holds) return std::nullopt;
    Result<std::vector<Kept>> kept = keptIn(folder);
    if (!kept) return baseError(kept.error());
    const Kept* chosen = pick(*kept);
    if (!chosen) return std::nullopt;
    Result<std::string> bytes = platform::readWholeFile(folder / chosen->name(), platform::FinalLink::refuse);
    if (!bytes) return baseError(bytes.error());
    return std::move(*bytes);
}

}  // namespace

fs::path defaultBaseFolder() {
    return core::appFilesDir() / "Sync bases";
}

fs::path BaseStore::pageFolder(string_view pagePath) const {
    return folder_ / hex(fnv1a(pagePath));
}

Status BaseStore::remember(string_view pagePath, string_view tag, string_view pageFile) {
    // The bytes are copied only if the other overload finds that the version is not kept yet.
    return remember(pagePath, tag, [&]() -> Result<std::string> { return std::string(pageFile); });
}

Status BaseStore::remember(string_view pagePath, string_view tag,
                           const std::function<Result<std::string>()>& readPageFile) {
    // Held while `readPageFile` runs, so that callback must not call this store: the mutex is not
    // recursive.
    std::lock_guard lock(mutex_);
    const fs::path folder = pageFolder(pagePath);
    if (Status made = platform::makeFolder(folder_); !made) return baseError(made.error());
    if (Status made = platform::makeFolder(folder); !made) return baseError(made.error());
    Result<bool> holds = holdsPage(folder, pagePath);
    if (!holds) return baseError(holds.error());
    // False means either no "page" file yet or one with another path. Only the first may be
    // claimed; otherwise the versions of two pages would mix. The path is written before any
    // version, because holdsPage() would disown versions in a folder without it.
    if (!*holds) {
        if (platform::entryKind(folder / kPathFile) != platform::EntryKind::missing)
            return makeError("sync bases: another page has the same key");
        if (Status written = writeQuickly(folder / kPathFile, pagePath); !written)
            return baseError(written.error());
    }
    Result<std::vector<Kept>> kept = keptIn(folder);
    if (!kept) return baseError(kept.error());
    const std::string tagHash = hex(fnv1a(tag));
    const auto same = std::ranges::find(*kept, tagHash, &Kept::tagHash);
    if (same != kept->end() && std::next(same) == kept->end()) return {};  // the newest already
    const Kept newest{kept->empty() ? 1 : kept->back().sequence + 1, tagHash};
    Status done;
    if (same == kept->end()) {
        Result<std::string> pageFile = readPageFile();
        done = pageFile ? writeQuickly(folder / newest.name(), *pageFile)
                        : Status(std::unexpected(pageFile.error()));
    } else {
        // A version that comes back is renamed, not read again: with 3, 4 and 5 kept, the tag of 3
        // returning turns it into 6 and leaves 4, 5, 6.
        done = platform::renameReplacing(folder / same->name(), folder / newest.name());
    }
    if (!done) return baseError(done.error());
    if (same != kept->end()) {
        std::error_code ignored;  // the time tells prune() when the page last got a version
        fs::last_write_time(folder / newest.name(), fs::file_time_type::clock::now(), ignored);
        kept->erase(same);
    }
    kept->push_back(newest);
    std::error_code ignored;
    // The list is oldest first and matches the folder by now: with five entries and a limit of
    // four, only index 0 is removed.
    for (std::size_t i = 0; i + kKeptPerPage < kept->size(); ++i)
        fs::remove(folder / (*kept)[i].name(), ignored);
    return {};
}

Result<std::optional<std::string>> BaseStore::find(string_view pagePath, string_view tag) const {
    std::lock_guard lock(mutex_);
    const std::string tagHash = hex(fnv1a(tag));
    return readKept(pageFolder(pagePath), pagePath, [&](const std::vector<Kept>& kept) -> const Kept* {
        const auto it = std::ranges::find(kept, tagHash, &Kept::tagHash);
        return it == kept.end() ? nullptr : &*it;
    });
}

Result<std::optional<std::string>> BaseStore::newest(string_view pagePath) const {
    std::lock_guard lock(mutex_);
    return readKept(pageFolder(pagePath), pagePath,
                    [](const std::vector<Kept>& kept) { return kept.empty() ? nullptr : &kept.back(); });
}

namespace {

constexpr string_view kParentSuffix = ".parent";
// Parent notes kept per page: a few more than the versions, oldest dropped first.
constexpr std::size_t kParentsKept = 2 * BaseStore::kKeptPerPage;

// Named by the bytes and not by a tag, because baseFor() is given only the bytes of the two
// versions.
fs::path parentFile(const fs::path& folder, string_view pageFile) {
    return folder / (hex(fnv1a(pageFile)) + std::string(kParentSuffix));
}

void dropOldParents(const fs::path& folder) {
    Result<std::vector<platform::FolderEntry>> entries = platform::listEntries(folder);
    if (!entries) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> parents;
    std::error_code error;
    for (const platform::FolderEntry& e : *entries)
        if (!e.isFolder && string_view(e.name).ends_with(kParentSuffix))
            parents.emplace_back(fs::last_write_time(folder / e.name, error), folder / e.name);
    if (parents.size() <= kParentsKept) return;
    // Oldest first; a note whose time could not be read carries the smallest time and goes first.
    // With ten notes and a limit of eight, the first two are removed.
    std::ranges::sort(parents);
    for (std::size_t i = 0; i + kParentsKept < parents.size(); ++i) fs::remove(parents[i].second, error);
}

}  // namespace

Status BaseStore::rememberParent(string_view pagePath, string_view pageFile, string_view parentTag) {
    std::lock_guard lock(mutex_);
    const fs::path folder = pageFolder(pagePath);
    Result<bool> holds = holdsPage(folder, pagePath);
    if (!holds) return baseError(holds.error());
    if (!*holds) return {};  // nothing of the page is kept: no base to name
    if (Status written = writeQuickly(parentFile(folder, pageFile), parentTag); !written)
        return baseError(written.error());
    dropOldParents(folder);
    return {};
}

Result<std::optional<std::string>> BaseStore::baseFor(string_view pagePath, string_view one,
                                                      string_view other) const {
    std::optional<std::string> parentTag;
    {
        // The lock ends with this block because find() and newest() below take the same mutex
        // themselves.
        std::lock_guard lock(mutex_);
        const fs::path folder = pageFolder(pagePath);
        for (string_view side : {one, other}) {
            Result<std::string> tag =
                platform::readWholeFile(parentFile(folder, side), platform::FinalLink::refuse);
            if (tag) {
                parentTag = std::move(*tag);
                break;
            }
        }
    }
    if (parentTag) {
        Result<std::optional<std::string>> parent = find(pagePath, *parentTag);
        // A parent that is no longer kept, or cannot be read, is no failure here: the newest
        // version is tried instead.
        if (parent && *parent) return parent;
    }
    Result<std::optional<std::string>> last = newest(pagePath);
    // A base equal to one side would make that side look unchanged, so the answer is none.
    if (last && *last && (**last == one || **last == other)) return std::optional<std::string>{};
    return last;
}

void BaseStore::prune(const std::function<bool(string_view pagePath)>& pageExists, std::chrono::hours age) {
    std::lock_guard lock(mutex_);
    if (platform::entryKind(folder_) == platform::EntryKind::missing) return;
    Result<std::vector<platform::FolderEntry>> pages = platform::listEntries(folder_);
    if (!pages) return;
    const auto oldest = fs::file_time_type::clock::now() - age;
    for (const platform::FolderEntry& page : *pages) {
        if (!page.isFolder) continue;
        const fs::path folder = folder_ / page.name;
        Result<std::string> path = platform::readWholeFile(folder / kPathFile, platform::FinalLink::refuse);
        // Runs under the lock, so `pageExists` must not call this store. A folder whose path
        // cannot be read is judged by age alone.
        if (path && pageExists(*path)) continue;
        // When the page last got a version: the newest time among its files.
        std::error_code error;
        // Stays at the minimum for a folder without versions, which therefore counts as old.
        fs::file_time_type changed = fs::file_time_type::min();
        for (const Kept& kept : keptIn(folder).value_or(std::vector<Kept>{}))
            changed = std::max(changed, fs::last_write_time(folder / kept.name(), error));
        if (!error && changed < oldest) fs::remove_all(folder, error);
    }
}

}  // namespace filesync
