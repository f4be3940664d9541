#include "search/handler.h"

#include <charconv>

#include "core/api.h"
#include "core/app_folders.h"
#include "json/writer.h"
#include "search/index.h"

namespace search {
namespace {

constexpr std::size_t kDefaultLimit = 50, kMaxLimit = 500;

// The "limit" parameter: a whole number from 1 to the maximum; the default otherwise.
std::size_t limitOf(const http::Request& req) {
    std::string text = req.query().get("limit");
    std::size_t limit = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit == 0) return kDefaultLimit;
    return std::min(limit, kMaxLimit);
}

}  // namespace

std::string encodeHits(const std::vector<Hit>& hits) {
    json::Writer out;
    out.beginObject().key("hits").beginArray();
    for (const Hit& hit : hits) {
        out.beginObject()
            .field("notebook", hit.notebook)
            .field("section", hit.section)
            .field("file", hit.file)
            .field("title", hit.title)
            .field("snippet", hit.snippet)
            .key("match")
            .beginArray()
            .value(static_cast<std::uint64_t>(hit.matchStart))
            .value(static_cast<std::uint64_t>(hit.matchLength))
            .endArray()
            .field("element", hit.element);
        if (hit.pdfPage > 0) out.field("pdfPage", hit.pdfPage);
        out.endObject();
    }
    out.endArray().endObject();
    return std::move(out).str();
}

std::string encodeTodos(const std::vector<OpenTodo>& todos) {
    json::Writer out;
    out.beginObject().key("todos").beginArray();
    for (const OpenTodo& open : todos) {
        out.beginObject()
            .field("notebook", open.notebook)
            .field("section", open.section)
            .field("file", open.file)
            .field("title", open.title)
            .field("text", open.todo.text)
            .field("sheet", open.todo.sheet)
            .field("element", open.todo.element)
            .endObject();
    }
    out.endArray().endObject();
    return std::move(out).str();
}

void handleSearch(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    if (const std::string todos = req.query().get("todos"); !todos.empty()) {
        if (todos != "open") return core::jsonError(res, 400, "unknown to-do filter");
        return core::writeJson(res, encodeTodos(storeIndex().openTodos(core::notebooksDir())));
    }
    Query query(req.query().get("q"));
    if (query.empty()) return core::jsonError(res, 400, "missing parameters");
    core::writeJson(res, encodeHits(storeIndex().search(core::notebooksDir(), query, limitOf(req))));
}

}  // namespace search
