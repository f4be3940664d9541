// Renaming entries and storing the user's display order.
#include <fmt/format.h>

#include "base/text.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

constexpr std::size_t kRenameBodyLimit = 4096;
constexpr std::size_t kReorderBodyLimit = 262144;

struct RenameRequest {
    std::string type, notebook, section, file, newName;
};

std::optional<RenameRequest> readRenameRequest(http::Request& req) {
    std::optional<json::ObjectReader> body = readObjectBody(req, kRenameBodyLimit);
    RenameRequest r;
    if (!body || !body->get("type", r.type) || !body->get("notebook", r.notebook) ||
        !body->get("section", r.section) || !body->get("file", r.file) || !body->get("newName", r.newName)) {
        return std::nullopt;
    }
    return r;
}

// What a rename changes: the entry's old and new path (either may have failed the path
// rules) and its old name.
struct RenameTarget {
    Result<std::filesystem::path> oldPath;
    Result<std::filesystem::path> newPath;
    std::string oldName;
};

// The rename's target by type, or the message of a 400 refusal.
Result<RenameTarget> renameTarget(const RenameRequest& r) {
    if (r.type == "notebook") {
        if (r.notebook.empty()) return makeError("notebook required");
        return RenameTarget{safeNotebookPath(r.notebook), safeNotebookPath(r.newName), r.notebook};
    }
    if (r.type == "section") {
        if (r.notebook.empty() || r.section.empty()) return makeError("notebook and section required");
        return RenameTarget{safeNotebookPath(r.notebook, r.section), safeNotebookPath(r.notebook, r.newName),
                            r.section};
    }
    if (r.type == "file") {
        if (r.notebook.empty() || r.section.empty() || r.file.empty()) {
            return makeError("notebook, section and file required");
        }
        return RenameTarget{safeNotebookPath(r.notebook, r.section, r.file),
                            safeNotebookPath(r.notebook, r.section, r.newName), r.file};
    }
    return makeError("unknown type");
}

// True when both paths name one and the same entry (a change of letter case on a file
// system that ignores case).
bool sameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

std::string alreadyExists(std::string_view name) {
    return fmt::format("\"{}\" already exists", displayName(name));
}

// The folder whose ".order" a reorder of `type` writes, or the message of a 400 refusal.
Result<std::filesystem::path> orderFolder(const std::string& type, const std::string& notebook,
                                          const std::string& section) {
    Result<std::filesystem::path> folder = core::notebooksDir();
    if (type == "file") {
        if (notebook.empty() || section.empty()) return makeError("notebook and section required");
        folder = safeNotebookPath(notebook, section);
    } else if (type == "section") {
        if (notebook.empty()) return makeError("notebook required");
        folder = safeNotebookPath(notebook);
    } else if (type != "notebook") {
        return makeError("unknown type");
    }
    if (!folder || !isFolder(*folder)) return makeError("invalid path");
    return folder;
}

}  // namespace

void handleRename(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    std::optional<RenameRequest> request = readRenameRequest(req);
    if (!request || request->newName.empty()) return core::jsonError(res, 400, "invalid request");
    if (Status name = checkNewName(request->newName); !name)
        return core::jsonError(res, 400, name.error().message);
    Result<RenameTarget> target = renameTarget(*request);
    if (!target) return core::jsonError(res, 400, target.error().message);
    // A file keeps one of the store's two file types.
    if (request->type == "file" &&
        (!isAllowedExtension(request->file) || !isAllowedExtension(request->newName))) {
        return core::jsonError(res, 403, "unsupported file type");
    }
    if (!target->oldPath || !target->newPath) return core::jsonError(res, 400, "invalid path");
    const std::filesystem::path& oldPath = *target->oldPath;
    const std::filesystem::path& newPath = *target->newPath;
    const std::string& newName = request->newName;
    if (!entryExists(oldPath)) return core::jsonError(res, 404, "not found");

    // Another entry under the new name is never replaced. The one exception is the
    // entry itself found under a name that differs only in letter case.
    if (entryExists(newPath)) {
        bool caseChangeOnly =
            base::lowerAscii(newName) == base::lowerAscii(target->oldName) && sameEntry(oldPath, newPath);
        if (!caseChangeOnly) return core::jsonError(res, 409, alreadyExists(newName));
        if (!platform::renameReplacing(oldPath, newPath)) return core::jsonError(res, 500, "rename failed");
    } else {
        Result<bool> renamed = platform::renameIfFree(oldPath, newPath);
        if (!renamed) return core::jsonError(res, 500, "rename failed");
        if (!*renamed) return core::jsonError(res, 409, alreadyExists(newName));
    }

    std::filesystem::path folder = oldPath.parent_path();
    editOrder(folder, renameInOrder(target->oldName, newName));
    if (request->type == "file") {
        editSubpages(folder,
                     [&](SubpageMap& subpages) { renameSubpage(subpages, target->oldName, newName); });
        carryPdfNotes(folder, target->oldName, folder, newName);
    }
    core::writeOk(res);
}

void handleReorder(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    std::optional<json::ObjectReader> body = readObjectBody(req, kReorderBodyLimit);
    std::string type, notebook, section;
    NameList order;
    if (!body || !body->get("type", type) || !body->get("notebook", notebook) ||
        !body->get("section", section) || !body->get("order", order) || order.empty()) {
        return core::jsonError(res, 400, "invalid request");
    }
    Result<std::filesystem::path> folder = orderFolder(type, notebook, section);
    if (!folder) return core::jsonError(res, 400, folder.error().message);
    if (!writeOrderFile(*folder, order)) return core::jsonError(res, 500, "could not write order file");
    core::writeOk(res);
}

}  // namespace store
