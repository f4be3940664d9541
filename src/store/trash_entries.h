// What the trash folder holds. Each entry is one folder directly inside it, named after
// what it was and when it went ("Work - Ideas (2026-01-31 15.04.05)", maybe " 2" after
// it); that name is the entry's id. A notebook's entry holds its section folders, a
// section's its page files. A page's or PDF's entry holds the file and, in ".entry", the
// place it stood in its section.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/order.h"

namespace store {

inline constexpr std::string_view kTrashFolder = ".deleted";
// The place record of a page's or PDF's entry.
inline constexpr std::string_view kPlaceFile = ".entry";

// The trash folder of the store.
std::filesystem::path trashFolder();

struct TrashEntry {
    std::string deleted;  // local time of the deletion, "2026-01-31T15:04:05"
    std::string id;       // the entry's folder name
    std::string kind;     // "notebook", "section", "page" or "pdf"
    std::string name;     // what was deleted: the notebook, the section or the file name
    std::string notebook;
    std::string section;  // empty for a notebook
};

// Where a deleted page or PDF stood in its section, all that putting it back needs.
struct PagePlace {
    std::string notebook;
    std::string section;
    std::string file;
    std::int64_t position = -1;        // its index in the section's ".order"; -1 when not in it
    std::string parent;                // the page it was a subpage of; empty at the top
    std::int64_t parentPosition = -1;  // its index among the parent's subpages
    NameList subpages;                 // its own direct subpages, in order
};
std::string encodePagePlace(const PagePlace& place);
// Nothing when the text is not a whole place record.
std::optional<PagePlace> parsePagePlace(std::string_view text);
// The place record of the entry folder `entry`; nothing when it has none (a notebook or
// a section) and an error when it has one that cannot be read.
Result<std::optional<PagePlace>> readPagePlace(const std::filesystem::path& entry);

// The label and the deletion time ("2026-01-31T15:04:05") of an entry's name, or nothing
// for a name the trash did not give.
std::optional<std::pair<std::string, std::string>> splitTrashName(std::string_view name);

// The entry `id` of the trash: 404 "deleted entry not found" when there is no such
// entry, 500 "deleted entry is damaged" when its place record cannot be read.
Result<TrashEntry> readTrashEntry(const std::string& id);
// The entries that can be restored, the latest deletion first.
std::vector<TrashEntry> trashEntries();
// The names of all entries the trash named (damaged ones too), the latest first.
std::vector<std::pair<std::string, std::string>> trashStamps();

}  // namespace store
