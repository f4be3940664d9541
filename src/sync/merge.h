// The three-way merge of two versions of a page document that were changed apart from
// each other, starting from the version both last had (docs/sync.md).
//
// Elements have no ids: an element is its content, as the page's own replay of edits
// takes it, compared after writing it in the program's JSON form. Per sheet, an element
// added on either side is kept (once when both added the same), one erased on either side
// stays erased, and one changed on both sides is kept in both versions. The result depends
// only on the three versions, not on which side is "ours": merge(base, a, b) and
// merge(base, b, a) give the same text, so two computers merging the same pair write the
// same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace filesync {

// What a merge did, for the log. "Here" is the first version given, "there" the second.
struct MergeSummary {
    int addedHere = 0;   // elements only the first version added
    int addedThere = 0;  // elements only the second version added
    int addedBoth = 0;   // the same element added on both sides, kept once
    int erased = 0;      // elements of the base erased on either side
    int keptTwice = 0;   // elements changed on both sides, kept in both versions
    bool withBase = true;
    bool operator==(const MergeSummary&) const = default;
};

struct MergedDocument {
    std::string document;
    MergeSummary summary;
};

// The merge of `ours` and `theirs` (page documents, the JSON of a page file) from `base`.
// Without a base, or with one that is not a page document, the result holds every element
// of either side once. Fails when `ours` or `theirs` is not a page document (a JSON object
// whose "strokesByPage" is a list of lists).
Result<MergedDocument> mergeDocuments(std::optional<std::string_view> base, std::string_view ours,
                                      std::string_view theirs);

// "merged NAME: 3 added here, 2 added there, 1 erased, 0 kept twice", for the log.
std::string describeMerge(std::string_view copyName, const MergeSummary& summary);

}  // namespace filesync
