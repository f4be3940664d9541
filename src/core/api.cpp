#include "core/api.h"

#include "core/access.h"
#include "json/writer.h"

namespace core {

void setCORSHeaders(const http::Request& req, http::Response& res, std::string_view methods) {
    if (auto origin = req.header("Origin"); origin && isOwnOrigin(*origin))
        res.setHeader("Access-Control-Allow-Origin", *origin);
    res.setHeader("Access-Control-Allow-Methods", methods);
    res.setHeader("Access-Control-Allow-Headers",
                  "Content-Type, X-Jotwick-Password, If-Match, If-None-Match");
    res.setHeader("Access-Control-Expose-Headers", "ETag, Last-Modified");
}

void jsonError(http::Response& res, int status, std::string_view message) {
    res.setHeader("Content-Type", "application/json");
    res.setStatus(status);
    res.write(json::errorObject(message));
}

void jsonError(http::Response& res, const Error& error) {
    jsonError(res, error.status != 0 ? error.status : 500, error.message);
}

void writeOk(http::Response& res) {
    writeJson(res, R"({"ok":true})");
}

void answer(http::Response& res, const Status& result) {
    if (!result) return jsonError(res, result.error());
    writeOk(res);
}

void writeJson(http::Response& res, std::string_view body) {
    res.setHeader("Content-Type", "application/json");
    res.setStatus(200);
    res.write(body);
}

bool beginApi(const http::Request& req, http::Response& res, std::string_view methods) {
    setCORSHeaders(req, res, methods);
    res.setHeader("Content-Type", "application/json");
    if (req.method() != "OPTIONS") return false;
    res.setStatus(204);
    return true;
}

bool methodIn(const http::Request& req, std::initializer_list<std::string_view> methods) {
    for (auto m : methods)
        if (req.method() == m) return true;
    return false;
}

}  // namespace core
