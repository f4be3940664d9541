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

bool isEngineFile(std::string_view name) {
    constexpr std::string_view exact[] = {".stfolder", ".stignore", ".stversions", ".DS_Store"};
    // Windows' own, whose names its file systems take in any letter case.
    constexpr std::string_view anyCase[] = {"desktop.ini", "thumbs.db"};
    constexpr std::string_view prefixes[] = {".dropbox", "~$", ".~lock."};
    if (std::ranges::find(exact, name) != std::end(exact)) return true;
    if (std::ranges::find(anyCase, base::lowerAscii(name)) != std::end(anyCase)) return true;
    if (std::ranges::any_of(prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); }))
        return true;
    // Syncthing's temporary files: ".syncthing.NAME.tmp", on Windows "~syncthing~NAME.tmp".
    return name.ends_with(".tmp") && (name.starts_with(".syncthing.") || name.starts_with("~syncthing~"));
}

std::optional<std::string> placeholderOf(const platform::FolderEntry& entry) {
    if (entry.isFolder || entry.isLink) return std::nullopt;
    constexpr std::string_view kIcloudExt = ".icloud";
    std::string_view name = entry.name;
    if (name.size() > 1 + kIcloudExt.size() && name.starts_with('.') && name.ends_with(kIcloudExt)) {
        std::string_view stood = name.substr(1, name.size() - 1 - kIcloudExt.size());
        if (isAllowedExtension(stood)) return std::string(stood);
    }
    if (entry.cloudOnly && isAllowedExtension(name)) return entry.name;
    return std::nullopt;
}

Result<Listing> listFolder(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries = TRY(platform::listEntries(folder));
    Listing listing;
    for (platform::FolderEntry& entry : entries) {
        if (entry.isLink || isEngineFile(entry.name)) continue;
        if (std::optional<std::string> stood = placeholderOf(entry))
            listing.placeholders.push_back(std::move(*stood));
        else
            (entry.isFolder ? listing.folders : listing.others).push_back(std::move(entry.name));
    }
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.others.begin(), listing.others.end());
    std::sort(listing.placeholders.begin(), listing.placeholders.end());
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
