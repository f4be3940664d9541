#include "core/api.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/order.h"
#include "store/trash.h"

namespace store {
namespace {

// Only files: a folder that happens to carry a page file's name is not removed.
Status deleteFile(const FileTarget& target) {
    std::error_code ec;
    if (isFolder(target.path)) return makeError(500, "could not delete file");
    if (!std::filesystem::remove(target.path, ec))
        return ec ? makeError(500, "could not delete file") : makeError(404, "file not found");
    const std::string& file = target.query.file;
    std::filesystem::path section = target.path.parent_path();
    editOrder(section, removeFromOrder(file));
    editSubpages(section, [&](SubpageMap& subpages) {
        subpages.erase(file);
        removeSubpage(subpages, file);
    });
    return {};
}

}  // namespace

void handleDelete(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "DELETE, OPTIONS")) return;
    FileQuery query = fileQuery(req);
    std::string what = req.query().get("what");
    if (!query.notebook.empty() && query.section.empty() && query.file.empty() && what == "notebook") {
        return core::answer(res, deleteNotebook(query.notebook));
    }
    if (!query.notebook.empty() && !query.section.empty() && query.file.empty() && what == "section") {
        return core::answer(res, deleteSection(query.notebook, query.section));
    }
    Result<FileTarget> target = fileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    core::answer(res, deleteFile(*target));
}

}  // namespace store
