// Folding a conflict copy back into its page: both read, merged from the base, the page
// written whole and the copy handed to the caller to put away (the store puts it into its
// trash).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/merge.h"

namespace filesync {

struct FoldOutcome {
    // Unmergeable: the copy (or the page) could not be read as a page (damaged, a PDF, some
    // other file); both are left as they are.
    enum class Kind { merged, unmergeable } kind = Kind::merged;
    MergeSummary summary;
    std::string message;  // for the log: describeMerge's line, or why the copy was left
};

using PutAway = std::function<Status(const std::filesystem::path&)>;

// Merges the copy `copyName` into the page `pageName`, both files of the folder `section`,
// from `basePageFile` (the bytes of the base version's page file; none, or one that cannot
// be read, merges without a base), writes the page when the merge changed it and then
// calls `putAway` with the copy's path. The caller keeps others from writing the page
// meanwhile. Fails when a file cannot be read or written or the copy not put away (with
// pagefile::kStillArriving when an engine is still writing one of them: try again later);
// the page then holds either its old or its merged content.
Result<FoldOutcome> fold(const std::filesystem::path& section, std::string_view pageName,
                         std::string_view copyName, const std::optional<std::string>& basePageFile,
                         const PutAway& putAway);

}  // namespace filesync
