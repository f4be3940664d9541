// Archiving: a notebook leaves the tree for the folder ".archive" and can come back.
#include <cctype>

#include "core/api.h"
#include "core/app_folders.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/writer.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

constexpr std::string_view kArchiveFolder = ".archive";
constexpr std::size_t kArchiveBodyLimit = 65536;

struct ArchiveRequest {
    std::string notebook;
    bool restore = false;
};

// A notebook name that is its own last path element: no separator, no leading dot, no
// drive prefix ("C:Work").
bool isPlainNotebookName(std::string_view name) {
    bool drivePrefix =
        name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
    return isSingleComponent(name) && !name.starts_with('.') && !drivePrefix;
}

// The first JSON value of the body; what follows it is ignored.
std::optional<ArchiveRequest> readArchiveRequest(http::Request& req) {
    Result<std::string> body = req.readBody(kArchiveBodyLimit);
    if (!body) return std::nullopt;
    std::optional<std::size_t> length = json::firstJsonValueLength(*body);
    if (!length) return std::nullopt;
    Result<json::ObjectReader> object = json::ObjectReader::parse(std::string_view(*body).substr(0, *length));
    ArchiveRequest request;
    if (!object || !object->get("notebook", request.notebook) || !object->get("restore", request.restore)) {
        return std::nullopt;
    }
    if (!isPlainNotebookName(request.notebook)) return std::nullopt;
    return request;
}

// The archive folder. A link in its place is never followed: it would bring folders from
// outside into the store, or carry notebooks out.
std::filesystem::path archiveFolder() {
    return core::notebooksDir() / kArchiveFolder;
}

// The names of the archived notebooks, in byte order.
NameList archivedNotebooks() {
    NameList names;
    if (!isFolder(archiveFolder())) return names;
    if (Result<Listing> listing = listFolder(archiveFolder())) {
        for (std::string& name : listing->folders) {
            if (!name.starts_with('.')) names.push_back(std::move(name));
        }
    }
    return names;
}

// Brings an archived notebook back to the end of the tree; gives back its name there.
Result<std::string> restoreNotebook(const std::string& name) {
    std::filesystem::path root = core::notebooksDir();
    std::filesystem::path source = archiveFolder() / fromUtf8(name);
    if (!isFolder(archiveFolder()) || !isFolder(source)) return makeError(404, "archived notebook not found");
    Result<std::string> restored = moveUnderFreeName(source, root, name);
    if (!restored) return makeError(500, "could not restore notebook");
    editOrder(root, appendToOrder(*restored));
    return restored;
}

// Moves a notebook into the archive; gives back its name there.
Result<std::string> archiveNotebook(const std::string& name) {
    Result<std::filesystem::path> source = safeNotebookPath(name);
    if (!source) return makeError(400, "invalid path");
    if (!isFolder(*source)) return makeError(404, "notebook not found");
    std::filesystem::path archive = archiveFolder();
    if (!makeFolders(archive) || !isFolder(archive)) return makeError(500, "could not archive notebook");
    Result<std::string> archived = moveUnderFreeName(*source, archive, name);
    if (!archived) return makeError(500, "could not archive notebook");
    editOrder(core::notebooksDir(), removeFromOrder(name));
    return archived;
}

// {"<key>": name, "ok": true}, or the error.
void answerName(http::Response& res, std::string_view key, const Result<std::string>& name) {
    if (!name) return core::jsonError(res, name.error());
    core::writeJson(res, json::Writer().beginObject().field(key, *name).field("ok", true).endObject().str());
}

}  // namespace

void handleArchive(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, POST, OPTIONS")) return;
    if (req.method() == "GET") {
        return core::writeJson(
            res, json::Writer().beginObject().field("notebooks", archivedNotebooks()).endObject().str());
    }
    if (req.method() != "POST") return core::jsonError(res, 405, "GET or POST");
    std::optional<ArchiveRequest> request = readArchiveRequest(req);
    if (!request) return core::jsonError(res, 400, "invalid notebook");
    if (request->restore) return answerName(res, "notebook", restoreNotebook(request->notebook));
    answerName(res, "archived", archiveNotebook(request->notebook));
}

}  // namespace store
