// The conflict copies that sync engines leave beside pages: each copy of a page is folded
// into its page (src/sync/fold.h) from the page's newest base version, and put into the
// trash; the copies that cannot be merged stay, and the tree shows them at their page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/order.h"
#include "sync/conflict_names.h"

namespace store {

// A copy left beside its page: its file, the engine that made it and why it was not merged.
struct ConflictMark {
    std::string page;
    std::string file;
    filesync::Engine engine;
    std::string why;
};

// What reviewing a section did.
struct SectionReview {
    std::vector<ConflictMark> left;
    bool changed = false;  // a copy was folded: the section's files changed
    // The copies that (or whose pages) were still arriving: not among `left`; the next
    // review tries again.
    NameList arriving;
};

// Folds every mergeable conflict copy of a page in the section folder (a folder of
// Notebooks/notebook/) into its page, one log line each, and gives the copies left. Only the
// folder is listed as long as no entry's name reads as a copy. Reviews run one at a time;
// a fold waits for a save of its page in progress (page_locks.h).
SectionReview reviewSection(const std::filesystem::path& sectionFolder);

// Notes that this server made the page file at `path` under its name (a new page saved, a
// page restored or kept beside its copy, perhaps as "Name (2)"): a name that only looks
// like another engine's copy by its form ("NAME (1)", "NAME 2", "NAME-PC") is then a page
// of its own, never folded. Pages this server read or saved before count too (their bases).
void noteOwnPage(const std::filesystem::path& path);

// The same, for a caller that learns that a section's folder changed.
void sectionChanged(const std::filesystem::path& sectionFolder);

// Whether any of `names` (the files of a section) might be a conflict copy of another of
// them, by the names alone: when none is, a review has nothing to do.
bool mayHoldCopies(const NameList& names);

// Reviews every section of the store at `root` on a thread of its own, so that the server
// answers meanwhile. A later call waits for the earlier review.
void startReviewingSections(const std::filesystem::path& root);
// Stops that review between sections and waits for it (the program's end).
void stopReviewingSections();

// What the user keeps of a page and a conflict copy left beside it; what is not kept goes
// to the trash. `both`: the copy becomes a page of its own, "NAME (conflict DATE)", beside
// the page, DATE the day the copy was last changed.
enum class Keep { page, copy, both };

// Settles the copy `copy` of the page `page` (file names of the section): gives back the
// name of the page kept in the copy's place (the page's own name, or the copy's new name
// with `both`). 400 when `copy` is not a conflict copy of `page`, 404 when one is missing.
Result<std::string> settleConflict(const std::string& notebook, const std::string& section,
                                   const std::string& page, const std::string& copy, Keep keep);

// The engine's name in the tree answer: "syncthing", "dropbox", "nextcloud", "onedrive",
// "googledrive", "icloud".
std::string engineKey(filesync::Engine engine);

}  // namespace store
