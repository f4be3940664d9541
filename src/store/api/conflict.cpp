#include "core/api.h"
#include "json/writer.h"
#include "store/api/request.h"
#include "store/conflicts.h"
#include "store/handlers.h"

namespace store {
namespace {

constexpr std::size_t kConflictBodyLimit = 8192;

std::optional<Keep> keepOf(std::string_view text) {
    if (text == "page") return Keep::page;
    if (text == "copy") return Keep::copy;
    if (text == "both") return Keep::both;
    return std::nullopt;
}

}  // namespace

void handleConflict(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    std::optional<json::ObjectReader> body = readObjectBody(req, kConflictBodyLimit);
    std::string notebook, section, file, copy, keep;
    if (!body || !body->get("notebook", notebook) || !body->get("section", section) ||
        !body->get("file", file) || !body->get("copy", copy) || !body->get("keep", keep) || !keepOf(keep))
        return core::jsonError(res, 400, "invalid request");
    Result<std::string> kept = settleConflict(notebook, section, file, copy, *keepOf(keep));
    if (!kept) return core::jsonError(res, kept.error());
    core::writeJson(res,
                    json::Writer().beginObject().field("ok", true).field("file", *kept).endObject().str());
}

}  // namespace store
