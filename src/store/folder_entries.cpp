#include "store/folder_entries.h"

#include <algorithm>

#include "base/text.h"
#include "platform/files.h"
#include "store/names.h"
#include "store/paths.h"

namespace store {

namespace fs = std::filesystem;

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

Result<Listing> listFolder(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries = TRY(platform::listEntries(folder));
    Listing listing;
    for (platform::FolderEntry& entry : entries) {
        if (!entry.isLink)
            (entry.isFolder ? listing.folders : listing.others).push_back(std::move(entry.name));
    }
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.others.begin(), listing.others.end());
    return listing;
}

std::set<std::string> lowerCaseEntries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.insert(base::lowerAscii(toUtf8(it->path().filename())));
    }
    return names;
}

Status makeFolders(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (Status made = makeFolders(parent); !made) return made;
    }
    return platform::makeFolder(folder);
}

Result<std::string> moveUnderFreeName(const fs::path& source, const fs::path& folder, const std::string& name,
                                      std::string_view ext) {
    std::set<std::string> taken = lowerCaseEntries(folder);
    for (;;) {
        std::string candidate = uniqueIn(taken, name, ext);
        if (TRY(platform::renameIfFree(source, folder / fromUtf8(candidate)))) return candidate;
    }
}

Status removeTree(const fs::path& path) {
    if (platform::entryKind(path) != platform::EntryKind::link && isFolder(path)) {
        for (const platform::FolderEntry& entry : TRY(platform::listEntries(path))) {
            TRY(removeTree(path / fromUtf8(entry.name)));
        }
    }
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) return makeError("could not remove " + toUtf8(path));
    return {};
}

void carryPdfNotes(const std::filesystem::path& from, std::string_view pdfName,
                   const std::filesystem::path& to, std::string_view newName) {
    if (!base::lowerAscii(pdfName).ends_with(".pdf") || !base::lowerAscii(newName).ends_with(".pdf")) return;
    const std::filesystem::path notes = from / fromUtf8(pdfNotesNameOf(pdfName));
    if (entryExists(notes)) (void)platform::renameIfFree(notes, to / fromUtf8(pdfNotesNameOf(newName)));
}

}  // namespace store
