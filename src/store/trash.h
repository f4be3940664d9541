// Deleting: notebooks, sections, pages and PDFs go to the trash folder of the store under
// a name that says what they were and when they went (see store/trash_entries.h). The
// trash keeps them for kTrashDays, and at most kTrashMaxEntries of them.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/trash_entries.h"

namespace store {

inline constexpr int kTrashDays = 30;
inline constexpr std::size_t kTrashMaxEntries = 500;

// The trash name of a folder deleted at `local` time: the label made safe, then the
// date and time, e.g. "Work - Ideas (2026-01-31 15.04.05)".
std::string trashName(std::string_view label, const std::tm& local);

// Moves `folder` into the trash under its trash name for the time `when`, or now; a
// name that is taken gets " 2", " 3", ... appended. Gives back the name used (the
// entry's id).
Result<std::string> moveToTrash(const std::filesystem::path& folder, std::string_view label,
                                const std::tm& when);
Result<std::string> moveToTrash(const std::filesystem::path& folder, std::string_view label);

// The deletions of "/api/delete": the notebook or section goes to the trash and leaves
// its parent's order. A refusal carries its answer's status. Each gives back the id of
// the entry made.
Result<std::string> deleteNotebook(const std::string& notebook);
Result<std::string> deleteSection(const std::string& notebook, const std::string& section);

// Moves the page file or PDF `file` of a section into the trash with the record of
// where it stood (see PagePlace), and takes it out of the section's order and page
// hierarchy: its subpages move up to the top. 404 "file not found" when the section
// holds no such file.
Result<TrashEntry> trashPage(const std::string& notebook, const std::string& section,
                             const std::string& file);

// Removes the entries deleted before `now` less kTrashDays, and the oldest beyond the
// newest `keep`. Each move into the trash does this.
void purgeTrash(const std::tm& now, std::size_t keep = kTrashMaxEntries);

}  // namespace store
