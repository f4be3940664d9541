#include "store/request.h"

#include "core/folders.h"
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

namespace {

using PathCheck = Result<std::filesystem::path> (*)(const std::filesystem::path&, std::string_view,
                                                    std::string_view, std::string_view);

Result<FileTarget> targetOf(const http::Request& req, PathCheck check) {
    FileQuery query = fileQuery(req);
    if (query.notebook.empty() || query.section.empty() || query.file.empty()) {
        return makeError(400, "missing parameters");
    }
    if (!isAllowedExtension(query.file)) return makeError(403, "unsupported file type");
    Result<std::filesystem::path> path =
        check(core::notebooksDir(), query.notebook, query.section, query.file);
    if (!path) return makeError(400, "invalid path");
    return FileTarget{std::move(query), std::move(*path)};
}

}  // namespace

Result<FileTarget> fileTarget(const http::Request& req) {
    return targetOf(req, safeNotebookPathIn);
}

Result<FileTarget> namedFileTarget(const http::Request& req) {
    return targetOf(req, joinNotebookPath);
}

}  // namespace store
