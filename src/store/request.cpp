#include "store/request.h"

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

}  // namespace store
