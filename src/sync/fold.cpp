/*
 * Merges one conflict copy into its page on disk. The two names are checked, both files read and
 * their documents extracted, then mergeDocuments combines them with the base and the result
 * replaces the page. The copy goes to putAway only once the page holds the merge, so an earlier
 * failure leaves the copy in its folder.
 */
#include "sync/fold.h"

#include "pagefile/arrival.h"
#include "pagefile/read.h"
#include "pagefile/write.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "sync/conflict_names.h"

namespace filesync {
namespace {

// A name of an entry of the folder itself, nothing that leads elsewhere.
bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

FoldOutcome unmergeable(std::string_view copyName, const std::string& why) {
    return {
        FoldOutcome::Kind::unmergeable, {}, "left " + std::string(copyName) + ": unmergeable (" + why + ")"};
}

}  // namespace

Result<FoldOutcome> fold(const std::filesystem::path& section, std::string_view pageName,
                         std::string_view copyName, const std::optional<std::string>& basePageFile,
                         const PutAway& putAway) {
    // Equal names would merge the page with itself and then put the page away.
    if (!isEntryName(pageName) || !isEntryName(copyName) || pageName == copyName)
        return makeError("fold: not two files of the folder");
    const std::filesystem::path pagePath = section / std::string(pageName),
                                copyPath = section / std::string(copyName);
    if (fileKindOf(pageName) != FileKind::page) return unmergeable(copyName, "not a page");
    // The engine may still be writing either in place.
    const std::string page = TRY(pagefile::readArrivedPageFile(pagePath));
    const std::string copy = TRY(pagefile::readArrivedPageFile(copyPath));
    Result<std::string> ours = pagefile::readDocument(page);
    if (!ours) return unmergeable(copyName, "the page: " + ours.error().message);
    Result<std::string> theirs = pagefile::readDocument(copy);
    if (!theirs) return unmergeable(copyName, theirs.error().message);
    std::optional<std::string> base;
    // A base that cannot be read leaves `base` empty, the same as having none: the merge then
    // erases nothing.
    if (basePageFile)
        if (Result<std::string> read = pagefile::readDocument(*basePageFile)) base = std::move(*read);
    Result<MergedDocument> merged = mergeDocuments(base, *ours, *theirs);
    if (!merged) return unmergeable(copyName, merged.error().message);
    // The texts are compared, so a page not in the merge's own JSON form is written again even
    // when the copy adds nothing.
    if (merged->document != *ours) {
        const std::string file = TRY(pagefile::writeDocument(merged->document));
        TRY(platform::writeFileAtomic(pagePath, file));
    }
    // When this fails the page has already taken the merge; only the copy is left over.
    if (Status away = putAway(copyPath); !away)
        return makeError("merged " + std::string(copyName) +
                         " but could not put it away: " + away.error().message);
    return FoldOutcome{FoldOutcome::Kind::merged, merged->summary, describeMerge(copyName, merged->summary)};
}

}  // namespace filesync
