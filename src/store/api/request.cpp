#include "store/api/request.h"

#include "core/app_folders.h"
#include "store/names.h"
#include "store/paths.h"

namespace store {

std::optional<json::ObjectReader> readObjectBody(http::Request& req, std::size_t limit) {
    Result<std::string> body = req.readBody(limit);
    if (!body) return std::nullopt;
    Result<json::ObjectReader> object = json::ObjectReader::parse(*body);
    if (!object) return std::nullopt;
    return std::move(*object);
}

FileQuery fileQuery(const http::Request& req) {
    const http::Query& query = req.query();
    return {query.get("notebook"), query.get("section"), query.get("file")};
}

Result<FileTarget> namedFileTarget(const http::Request& req) {
    FileQuery query = fileQuery(req);
    if (query.notebook.empty() || query.section.empty() || query.file.empty()) {
        return makeError(400, "missing parameters");
    }
    if (!isAllowedExtension(query.file)) return makeError(403, "unsupported file type");
    Result<std::filesystem::path> path =
        joinNotebookPath(core::notebooksDir(), query.notebook, query.section, query.file);
    if (!path) return makeError(400, "invalid path");
    return FileTarget{std::move(query), std::move(*path)};
}

Status refuseLinks(const FileTarget& target) {
    const FileQuery& q = target.query;
    if (!refuseLinkedSteps(core::notebooksDir(), q.notebook, q.section, q.file))
        return makeError(400, "invalid path");
    return {};
}

Result<FileTarget> fileTarget(const http::Request& req) {
    FileTarget target = TRY(namedFileTarget(req));
    TRY(refuseLinks(target));
    return target;
}

}  // namespace store
