// Deleting: files go for good, notebooks and sections go to the trash folder ".deleted"
// of the store under a name that says what they were and when they went.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace store {

inline constexpr std::string_view kTrashFolder = ".deleted";

// The trash name of a folder deleted at `local` time: the label made safe, then the
// date and time, e.g. "Work - Ideas (2026-01-31 15.04.05)".
std::string trashName(std::string_view label, const std::tm& local);

// Moves `folder` into the trash under its trash name for the time `when`, or now; a
// name that is taken gets " 2", " 3", ... appended.
Status moveToTrash(const std::filesystem::path& folder, std::string_view label, const std::tm& when);
Status moveToTrash(const std::filesystem::path& folder, std::string_view label);

// The two folder deletions of "/api/delete": the folder goes to the trash and leaves
// its parent's order. A refusal carries its answer's status.
Status deleteNotebook(const std::string& notebook);
Status deleteSection(const std::string& notebook, const std::string& section);

}  // namespace store
