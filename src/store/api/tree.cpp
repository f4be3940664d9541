#include "store/tree.h"

#include <filesystem>
#include <memory>
#include <string>

#include "core/api.h"
#include "core/app_folders.h"
#include "store/folder_entries.h"
#include "store/handlers.h"

namespace store {

void handleTree(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    std::filesystem::path root = core::notebooksDir();
    if (!makeFolders(root)) return core::jsonError(res, 500, "could not read notebooks");
    Result<std::shared_ptr<const std::string>> answer = treeAnswer(root);
    if (!answer) return core::jsonError(res, 500, "could not read notebooks dir");
    core::writeJson(res, **answer);
    res.write("\n");
}

}  // namespace store
