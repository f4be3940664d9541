#include "store/trash.h"

#include <fmt/format.h>

#include "core/app_folders.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string trashName(std::string_view label, const std::tm& local) {
    return fmt::format("{} ({:04}-{:02}-{:02} {:02}.{:02}.{:02})", cleanName(label, "deleted"),
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

Status moveToTrash(const std::filesystem::path& folder, std::string_view label) {
    return moveToTrash(folder, label, localNow());
}

Status moveToTrash(const std::filesystem::path& folder, std::string_view label, const std::tm& when) {
    std::filesystem::path trash = core::notebooksDir() / kTrashFolder;
    if (Status made = makeFolders(trash); !made) return made;
    // A link in the trash's place would carry the folder out of the store.
    if (!isFolder(trash)) return makeError("the trash is not a folder");
    std::string base = trashName(label, when);
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? base : fmt::format("{} {}", base, n);
        if (TRY(platform::renameIfFree(folder, trash / fromUtf8(name)))) return {};
    }
}

Status deleteNotebook(const std::string& notebook) {
    Result<std::filesystem::path> path = safeNotebookPath(notebook);
    if (!path || notebook.starts_with('.')) return makeError(400, "invalid path");
    if (!isFolder(*path)) return makeError(404, "notebook not found");
    if (!moveToTrash(*path, notebook)) return makeError(500, "could not delete notebook");
    editOrder(core::notebooksDir(), removeFromOrder(notebook));
    return {};
}

Status deleteSection(const std::string& notebook, const std::string& section) {
    Result<std::filesystem::path> path = safeNotebookPath(notebook, section);
    if (!path) return makeError(400, "invalid path");
    if (!isFolder(*path)) return makeError(404, "section not found");
    if (!moveToTrash(*path, notebook + " - " + section)) return makeError(500, "could not delete section");
    editOrder(path->parent_path(), removeFromOrder(section));
    return {};
}

}  // namespace store
