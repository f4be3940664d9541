#include "store/trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "core/app_folders.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

namespace fs = std::filesystem;

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// A time as the trash entries' deletion times are written, "2026-01-31T15:04:05".
std::string deletionTime(const std::tm& local) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The trash folder, made when missing.
Result<fs::path> openTrash() {
    fs::path trash = trashFolder();
    TRY(makeFolders(trash));
    // A link in the trash's place would carry what is deleted out of the store.
    if (!isFolder(trash)) return makeError("the trash is not a folder");
    return trash;
}

// Where `file` stands in its section's order and page hierarchy.
PagePlace placeOf(const fs::path& folder, const std::string& notebook, const std::string& section,
                  const std::string& file) {
    PagePlace place;
    place.notebook = notebook;
    place.section = section;
    place.file = file;
    if (std::optional<NameList> order = readOrderFile(folder)) {
        if (auto at = std::find(order->begin(), order->end(), file); at != order->end())
            place.position = at - order->begin();
    }
    if (std::optional<SubpageMap> subpages = readSubpagesFile(folder)) {
        for (const auto& [parent, children] : *subpages) {
            if (auto at = std::find(children.begin(), children.end(), file); at != children.end()) {
                place.parent = parent;
                place.parentPosition = at - children.begin();
                break;
            }
        }
        if (auto own = subpages->find(file); own != subpages->end()) place.subpages = own->second;
    }
    return place;
}

// The names of the folders where entries are put together: a dot name keeps them out of
// the trash's listing, the time lets the purge remove one that a crash left behind.
constexpr std::string_view kStagingPrefix = ".adding (";

// A new, empty folder inside the trash where an entry made at `when` is put together
// before it takes its trash name.
Result<fs::path> stagingFolder(const fs::path& trash, const std::tm& when) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        fs::path folder = trash / fromUtf8(fmt::format(".{} {}", trashName("adding", when), counter++));
        if (entryExists(folder)) continue;
        TRY(platform::makeFolder(folder));
        return folder;
    }
}

// Moves the file at `path` into a new trash entry with its place record.
Result<std::string> moveFileToTrash(const fs::path& path, const PagePlace& place, const std::tm& when) {
    fs::path staging = TRY(stagingFolder(TRY(openTrash()), when));
    fs::path inside = staging / fromUtf8(place.file);
    Status staged = platform::writeFileAtomic(staging / kPlaceFile, encodePagePlace(place));
    if (staged) {
        Result<bool> moved = platform::renameIfFree(path, inside);
        if (!moved || !*moved) staged = makeError("could not move the file into the trash");
    }
    Result<std::string> id =
        staged ? moveToTrash(staging, displayName(place.file), when) : std::unexpected(staged.error());
    if (!id && entryExists(inside)) (void)platform::renameIfFree(inside, path);
    if (!id) (void)removeTree(staging);
    return id;
}

}  // namespace

std::string trashName(std::string_view label, const std::tm& local) {
    return fmt::format("{} ({:04}-{:02}-{:02} {:02}.{:02}.{:02})", cleanName(label, "deleted"),
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

Result<std::string> moveToTrash(const fs::path& folder, std::string_view label) {
    return moveToTrash(folder, label, localNow());
}

Result<std::string> moveToTrash(const fs::path& folder, std::string_view label, const std::tm& when) {
    fs::path trash = TRY(openTrash());
    std::string base = trashName(label, when);
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? base : fmt::format("{} {}", base, n);
        if (TRY(platform::renameIfFree(folder, trash / fromUtf8(name)))) {
            purgeTrash(when);
            return name;
        }
    }
}

Result<std::string> deleteNotebook(const std::string& notebook) {
    Result<fs::path> path = safeNotebookPath(notebook);
    if (!path || notebook.starts_with('.')) return makeError(400, "invalid path");
    if (!isFolder(*path)) return makeError(404, "notebook not found");
    Result<std::string> id = moveToTrash(*path, notebook);
    if (!id) return makeError(500, "could not delete notebook");
    editOrder(core::notebooksDir(), removeFromOrder(notebook));
    return id;
}

Result<std::string> deleteSection(const std::string& notebook, const std::string& section) {
    Result<fs::path> path = safeNotebookPath(notebook, section);
    if (!path) return makeError(400, "invalid path");
    if (!isFolder(*path)) return makeError(404, "section not found");
    Result<std::string> id = moveToTrash(*path, notebook + " - " + section);
    if (!id) return makeError(500, "could not delete section");
    editOrder(path->parent_path(), removeFromOrder(section));
    return id;
}

Result<TrashEntry> trashPage(const std::string& notebook, const std::string& section,
                             const std::string& file) {
    Result<fs::path> path = safeNotebookPath(notebook, section, file);
    if (!path || file.empty()) return makeError(400, "invalid path");
    if (!entryExists(*path)) return makeError(404, "file not found");
    // Only files: a folder that happens to carry a page file's name stays.
    if (isFolder(*path)) return makeError(500, "could not delete file");
    fs::path folder = path->parent_path();
    Result<std::string> id = moveFileToTrash(*path, placeOf(folder, notebook, section, file), localNow());
    if (!id) return makeError(500, "could not delete file");
    editOrder(folder, removeFromOrder(file));
    editSubpages(folder, [&](SubpageMap& subpages) {
        subpages.erase(file);
        removeSubpage(subpages, file);
    });
    return readTrashEntry(*id);
}

void purgeTrash(const std::tm& now, std::size_t keep) {
    std::tm oldest = now;
    oldest.tm_mday -= kTrashDays;
    oldest.tm_isdst = -1;
    std::mktime(&oldest);  // brings the day back into its month
    const std::string cutoff = deletionTime(oldest);
    if (Result<Listing> listing = listFolder(trashFolder())) {
        for (const std::string& name : listing->folders) {
            std::optional<std::pair<std::string, std::string>> parts = splitTrashName(name);
            if (name.starts_with(kStagingPrefix) && parts && parts->second < cutoff)
                (void)removeTree(trashFolder() / fromUtf8(name));
        }
    }
    std::vector<std::pair<std::string, std::string>> stamps = trashStamps();
    for (std::size_t at = 0; at < stamps.size(); ++at) {
        if (at >= keep || stamps[at].second < cutoff)
            (void)removeTree(trashFolder() / fromUtf8(stamps[at].first));
    }
}

}  // namespace store
