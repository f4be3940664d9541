#include "core/api.h"
#include "json/writer.h"
#include "store/api/request.h"
#include "store/handlers.h"
#include "store/trash.h"

namespace store {
namespace {

// The answer to a deletion: the id of its trash entry, by which it is restored.
void answerDeleted(http::Response& res, const Result<std::string>& id) {
    if (!id) return core::jsonError(res, id.error());
    core::writeJson(res, json::Writer().beginObject().field("id", *id).field("ok", true).endObject().str());
}

}  // namespace

void handleDelete(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "DELETE, OPTIONS")) return;
    FileQuery query = fileQuery(req);
    std::string what = req.query().get("what");
    if (!query.notebook.empty() && query.section.empty() && query.file.empty() && what == "notebook") {
        return answerDeleted(res, deleteNotebook(query.notebook));
    }
    if (!query.notebook.empty() && !query.section.empty() && query.file.empty() && what == "section") {
        return answerDeleted(res, deleteSection(query.notebook, query.section));
    }
    Result<FileTarget> target = fileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    Result<TrashEntry> entry = trashPage(query.notebook, query.section, query.file);
    if (!entry) return core::jsonError(res, entry.error());
    answerDeleted(res, entry->id);
}

}  // namespace store
