// Looking at the store's folders and files: what exists and what a folder holds.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"
#include "store/order.h"

namespace store {

// True when something (a file, a folder or a link) exists at `path`.
bool entryExists(const std::filesystem::path& path);
// True when `path` is a folder itself (a link to a folder is not).
bool isFolder(const std::filesystem::path& path);

// Which entries of a folder count. Sync engines, office programs and desktops keep files of
// their own beside the user's (markers, temporary files, lock files, thumbnails, folder
// settings): those are never a notebook, section or page, and no listing of the store has
// them.
bool isEngineFile(std::string_view name);

// The file name of the page or PDF `entry` stands for while its content is not on this
// computer: iCloud's ".NAME.icloud" stands for NAME, and a cloud-only entry for itself.
// Nothing for any other entry. Reading one would download it, or fail.
std::optional<std::string> placeholderOf(const platform::FolderEntry& entry);

// The entries of a folder, split into folders and everything else, each in ascending
// byte order of their names. Symbolic links are in neither: the store never follows one.
// Engine files are left out; stand-ins for content not on this computer are in
// `placeholders` under the name they stand for, not among the others.
struct Listing {
    NameList folders;
    NameList others;
    NameList placeholders;
};
Result<Listing> listFolder(const std::filesystem::path& folder);

// The lower-cased names of all entries of `folder`; empty when it cannot be listed.
std::set<std::string> lowerCaseEntries(const std::filesystem::path& folder);

// Creates `folder` and its missing parents; a folder that exists already is fine.
Status makeFolders(const std::filesystem::path& folder);

// Renames `source` into `folder` under `name` + `ext` or its first free variant
// "name (n)ext"; gives back the name used.
Result<std::string> moveUnderFreeName(const std::filesystem::path& source,
                                      const std::filesystem::path& folder, const std::string& name,
                                      std::string_view ext = {});

// The notes of the PDF `pdfName` in `from` go with the PDF, now `newName` in `to`
// (see isPdfNotesName). Nothing happens when it has none or the new notes' name is taken.
void carryPdfNotes(const std::filesystem::path& from, std::string_view pdfName,
                   const std::filesystem::path& to, std::string_view newName);

// Removes `path` and, for a folder, all it holds. A link is removed itself, never
// followed.
Status removeTree(const std::filesystem::path& path);

}  // namespace store
