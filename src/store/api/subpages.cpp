// A section's page hierarchy: attaching a page below another and reading the links.
#include "core/api.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

constexpr std::size_t kSubpageBodyLimit = 4096;

bool hasSeparator(std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos;
}

}  // namespace

void handleSubpage(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    std::optional<json::ObjectReader> body = readObjectBody(req, kSubpageBodyLimit);
    std::string notebook, section, child, parent;
    if (!body || !body->get("notebook", notebook) || !body->get("section", section) ||
        !body->get("child", child) || !body->get("parent", parent) || notebook.empty() || section.empty() ||
        child.empty()) {
        return core::jsonError(res, 400, "invalid request");
    }
    Result<std::filesystem::path> folder = safeNotebookPath(notebook, section);
    if (!folder || hasSeparator(child) || hasSeparator(parent))
        return core::jsonError(res, 400, "invalid path");
    if (!makeFolders(*folder)) return core::jsonError(res, 500, "could not create folder");

    SubpageMap subpages = readSubpagesFile(*folder).value_or(SubpageMap{});
    removeSubpage(subpages, child);
    if (!parent.empty()) subpages[parent].push_back(child);
    if (!writeSubpagesFile(*folder, subpages))
        return core::jsonError(res, 500, "could not write subpages file");
    core::writeOk(res);
}

void handleGetSubpages(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    std::string notebook = req.query().get("notebook");
    std::string section = req.query().get("section");
    Result<std::filesystem::path> folder = safeNotebookPath(notebook, section);
    if (notebook.empty() || section.empty() || !folder) return core::jsonError(res, 400, "missing params");
    Result<std::string> stored =
        platform::readWholeFile(*folder / kSubpagesFile, platform::FinalLink::refuse);
    core::writeJson(res, stored ? *stored : "{}");
}

}  // namespace store
