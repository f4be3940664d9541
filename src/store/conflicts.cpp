#include "store/conflicts.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "base/text.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "pagefile/arrival.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/page_locks.h"
#include "store/paths.h"
#include "store/sync_bases.h"
#include "store/trash.h"
#include "store/version_tag.h"
#include "sync/fold.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using filesync::ConflictCopy;
using filesync::FileKind;
using filesync::FolderFile;

// One review at a time: the start-up's, the watcher's and the tree's may meet at a section.
std::mutex reviewLock;

// The files of a section a copy may be found among: no folders, links, engine files or
// stand-ins for content not on this computer.
NameList filesOf(const std::vector<platform::FolderEntry>& entries) {
    NameList names;
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.isFolder && !entry.isLink && !isEngineFile(entry.name) && !placeholderOf(entry))
            names.push_back(entry.name);
    }
    return names;
}

std::string whyLeft(FileKind kind) {
    switch (kind) {
        case FileKind::pdf:
            return "a PDF";
        case FileKind::folderFile:
            return "a folder file";
        default:
            return "not a page";
    }
}

// The section's notebook and section names, when `sectionFolder` is a section of the store.
std::optional<std::pair<std::string, std::string>> sectionNames(const fs::path& sectionFolder) {
    std::string notebook = toUtf8(sectionFolder.parent_path().filename());
    std::string section = toUtf8(sectionFolder.filename());
    Result<fs::path> inStore = safeNotebookPath(notebook, section);
    if (!inStore || inStore->lexically_normal() != sectionFolder.lexically_normal()) return std::nullopt;
    return std::pair{std::move(notebook), std::move(section)};
}

// What folding one copy came to.
struct Folded {
    enum { merged, left, pending } kind;
    std::optional<ConflictMark> mark;
};

// Folds the page copy `copy` of the section.
Folded foldCopy(const fs::path& sectionFolder, const std::string& notebook, const std::string& section,
                const std::string& file, const ConflictCopy& copy) {
    const std::string key = syncBaseKey(notebook, section, copy.original);
    const fs::path pagePath = sectionFolder / fromUtf8(copy.original);
    std::lock_guard lock(pageLock(pagePath));
    // The base both sides come from: the version one of them was saved over here.
    Result<std::optional<std::string>> base =
        syncBases()->baseFor(key, platform::readWholeFile(pagePath).value_or(std::string()),
                             platform::readWholeFile(sectionFolder / fromUtf8(file)).value_or(std::string()));
    Result<filesync::FoldOutcome> folded = filesync::fold(
        sectionFolder, copy.original, file, base ? *base : std::nullopt, [&](const fs::path&) -> Status {
            Result<TrashEntry> trashed = trashPage(notebook, section, file);
            if (!trashed) return std::unexpected(trashed.error());
            return {};
        });
    const std::string where = notebook + "/" + section;
    if (!folded && folded.error().status == pagefile::kStillArriving) return {Folded::pending, {}};
    if (!folded) {
        core::logf("conflict copy in {}: could not fold {}: {}", where, file, folded.error().message);
        return {Folded::left, ConflictMark{copy.original, file, copy.engine, folded.error().message}};
    }
    if (folded->kind == filesync::FoldOutcome::Kind::unmergeable) {
        // Every review meets the copy again: the log tells of it once.
        static std::set<std::string> told;
        if (told.insert(toUtf8(sectionFolder / fromUtf8(file))).second)
            core::logf("conflict copy in {}: {}", where, folded->message);
        // "left NAME: unmergeable (why)": the mark says why without the name.
        std::string why = folded->message;
        if (std::size_t colon = why.find(": ", 5 + file.size()); colon != std::string::npos)
            why.erase(0, colon + 2);
        return {Folded::left, ConflictMark{copy.original, file, copy.engine, std::move(why)}};
    }
    core::logf("conflict copy in {}: {}", where, folded->message);
    // The merged page is a version this server wrote: the base of a later copy.
    if (std::optional<FileVersion> version = fileVersion(pagePath)) rememberSyncBase(key, pagePath, *version);
    return {Folded::merged, {}};
}

// The files `names` of the section folder with their times.
std::vector<FolderFile> timedFiles(const platform::FolderHandle& folder, const NameList& names) {
    std::vector<FolderFile> files;
    for (const std::string& name : names) {
        Result<std::optional<platform::FileStamp>> stamp = folder.entryStamp(name);
        if (stamp && *stamp) files.push_back({name, (*stamp)->modified});
    }
    return files;
}

bool holds(const std::vector<FolderFile>& files, std::string_view name) {
    return std::ranges::any_of(files, [&](const FolderFile& file) { return file.name == name; });
}

// "NAME (conflict 2027-01-04)": the name of a copy kept as a page of its own.
std::string keptCopyName(std::string_view page, std::chrono::system_clock::time_point changed) {
    const std::time_t time = std::chrono::system_clock::to_time_t(changed);
    std::tm local{};
    localtime_r(&time, &local);
    const std::string stem = std::string(page.substr(0, page.rfind('.')));
    return fmt::format("{} (conflict {:04}-{:02}-{:02})", stem, local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday);
}

// Keeps the copy in the page's place: the page goes to the trash and the copy takes its
// name, its place in the order and its subpages.
Status keepCopy(const fs::path& folder, const std::string& notebook, const std::string& section,
                const std::string& page, const std::string& copy) {
    std::optional<NameList> order = readOrderFile(folder);
    std::optional<SubpageMap> subpages = readSubpagesFile(folder);
    if (Result<TrashEntry> trashed = trashPage(notebook, section, page); !trashed)
        return std::unexpected(trashed.error());
    Result<bool> renamed = platform::renameIfFree(folder / fromUtf8(copy), folder / fromUtf8(page));
    if (!renamed || !*renamed) return makeError(500, "could not keep the copy");
    if (order) {
        std::erase(*order, copy);
        TRY(writeOrderFile(folder, *order));
    }
    if (subpages) {
        subpages->erase(copy);
        removeSubpage(*subpages, copy);
        TRY(writeSubpagesFile(folder, *subpages));
    }
    return {};
}

}  // namespace

Result<std::string> settleConflict(const std::string& notebook, const std::string& section,
                                   const std::string& page, const std::string& copy, Keep keep) {
    Result<fs::path> folderPath = safeNotebookPath(notebook, section);
    if (!folderPath || !isSingleComponent(page) || !isSingleComponent(copy) || page == copy ||
        !isAllowedExtension(page) || !isAllowedExtension(copy))
        return makeError(400, "invalid path");
    const fs::path folder = *folderPath;
    std::lock_guard reviewing(reviewLock);
    Result<platform::FolderHandle> handle = platform::FolderHandle::open(folder);
    if (!handle) return makeError(404, "section not found");
    Result<std::vector<platform::FolderEntry>> entries = handle->entries();
    if (!entries) return makeError(500, "could not list the section");
    const std::vector<FolderFile> files = timedFiles(*handle, filesOf(*entries));
    if (!holds(files, page) || !holds(files, copy)) return makeError(404, "file not found");
    const auto copyFile = std::ranges::find(files, copy, &FolderFile::name);
    std::optional<ConflictCopy> found = filesync::conflictCopyOf(*copyFile, files);
    if (!found || found->original != page) return makeError(400, "not a conflict copy of the page");

    std::lock_guard lock(pageLock(folder / fromUtf8(page)));
    switch (keep) {
        case Keep::page: {
            Result<TrashEntry> trashed = trashPage(notebook, section, copy);
            if (!trashed) return std::unexpected(trashed.error());
            return page;
        }
        case Keep::copy:
            TRY(keepCopy(folder, notebook, section, page, copy));
            return page;
        case Keep::both: {
            const std::string_view ext = std::string_view(page).substr(page.rfind('.'));
            const std::string stem = keptCopyName(page, copyFile->modified);
            Result<std::string> kept = moveUnderFreeName(folder / fromUtf8(copy), folder, stem, ext);
            if (!kept) return makeError(500, "could not keep the copy");
            noteOwnPage(folder / fromUtf8(*kept));
            // The new page stands right after its page.
            editOrder(folder, [&](NameList names) {
                std::erase(names, copy);
                auto at = std::ranges::find(names, page);
                names.insert(at == names.end() ? at : at + 1, *kept);
                return names;
            });
            return *kept;
        }
    }
    return makeError(400, "invalid request");
}

bool mayHoldCopies(const NameList& names) {
    // All at one time: only the names decide here, the times only in the review.
    std::vector<FolderFile> files;
    files.reserve(names.size());
    for (const std::string& name : names) files.push_back({name, {}});
    return std::ranges::any_of(files, [&](const FolderFile& file) {
        std::optional<ConflictCopy> copy = filesync::conflictCopyOf(file, files);
        return copy && std::ranges::find(names, copy->original) != names.end();
    });
}

namespace {

std::mutex ownLock;
std::set<fs::path>& ownPages() {
    static std::set<fs::path> pages;
    return pages;
}

// The engines whose copies are told only by a name's form and a time: names a person or
// this server may give a page as well.
bool toldByFormOnly(filesync::Engine engine) {
    return engine == filesync::Engine::onedrive || engine == filesync::Engine::googleDrive ||
           engine == filesync::Engine::icloud;
}

bool isOwnPage(const fs::path& path, const std::string& notebook, const std::string& section,
               const std::string& file) {
    {
        std::lock_guard lock(ownLock);
        if (ownPages().contains(path.lexically_normal())) return true;
    }
    Result<std::optional<std::string>> base = syncBases()->newest(syncBaseKey(notebook, section, file));
    return base && *base;
}

}  // namespace

void noteOwnPage(const fs::path& path) {
    std::lock_guard lock(ownLock);
    ownPages().insert(path.lexically_normal());
}

SectionReview reviewSection(const fs::path& sectionFolder) {
    std::lock_guard lock(reviewLock);
    Result<platform::FolderHandle> folder = platform::FolderHandle::open(sectionFolder);
    if (!folder) return {};
    Result<std::vector<platform::FolderEntry>> entries = folder->entries();
    if (!entries) return {};
    const NameList names = filesOf(*entries);
    if (!mayHoldCopies(names)) return {};

    const std::vector<FolderFile> files = timedFiles(*folder, names);
    std::optional<std::pair<std::string, std::string>> place = sectionNames(sectionFolder);
    SectionReview review;
    for (const FolderFile& file : files) {
        std::optional<ConflictCopy> copy = filesync::conflictCopyOf(file, files);
        // A copy whose page is gone is the only version left: it stays a page of its own.
        if (!copy || !holds(files, copy->original)) continue;
        if (place && toldByFormOnly(copy->engine) &&
            isOwnPage(sectionFolder / fromUtf8(file.name), place->first, place->second, file.name))
            continue;
        if (copy->kind != FileKind::page || !place) {
            review.left.push_back({copy->original, file.name, copy->engine, whyLeft(copy->kind)});
            continue;
        }
        Folded folded = foldCopy(sectionFolder, place->first, place->second, file.name, *copy);
        review.changed |= folded.kind == Folded::merged;
        if (folded.kind == Folded::pending) review.arriving.push_back(file.name);
        if (folded.mark) review.left.push_back(std::move(*folded.mark));
    }
    return review;
}

void sectionChanged(const fs::path& sectionFolder) {
    (void)reviewSection(sectionFolder);
}

namespace {

std::mutex reviewerLock;
std::jthread reviewer;

}  // namespace

void startReviewingSections(const fs::path& root) {
    std::lock_guard lock(reviewerLock);
    if (reviewer.joinable()) reviewer.join();
    reviewer = std::jthread([root](std::stop_token stop) {
        Result<Listing> notebooks = listFolder(root);
        if (!notebooks) return;
        for (const std::string& notebook : notebooks->folders) {
            if (notebook.starts_with('.')) continue;
            Result<Listing> sections = listFolder(root / fromUtf8(notebook));
            if (!sections) continue;
            for (const std::string& section : sections->folders) {
                if (stop.stop_requested()) return;
                if (!section.starts_with('.')) sectionChanged(root / fromUtf8(notebook) / fromUtf8(section));
            }
        }
    });
}

void stopReviewingSections() {
    std::lock_guard lock(reviewerLock);
    reviewer.request_stop();
    if (reviewer.joinable()) reviewer.join();
}

std::string engineKey(filesync::Engine engine) {
    std::string key = base::lowerAscii(filesync::engineName(engine));
    std::erase(key, ' ');
    return key;
}

}  // namespace store
