#include "core/control.h"

#include <chrono>
#include <thread>

#include "core/access.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "core/ports.h"
#include "core/shutdown.h"
#include "core/version.h"
#include "http/client.h"
#include "json/reader.h"
#include "json/writer.h"

namespace core {

namespace {

using namespace std::chrono_literals;

constexpr auto kProbeLimit = 1500ms;
constexpr auto kStopLimit = 3000ms;
constexpr auto kProbePause = 250ms;

Result<http::ClientResponse> postShutdown(std::uint16_t port) {
    http::ClientRequest request;
    request.method = "POST";
    request.port = port;
    request.target = "/api/shutdown";
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = kStopLimit;
    return http::fetch(request);
}

bool skeinfoldAt(std::uint16_t port) {
    auto info = serverAt(port);
    return info && info->isSkeinfold();
}

}  // namespace

bool ServerInfo::isSkeinfold() const {
    return app == "Skeinfold" || page.find("Skeinfold") != std::string::npos;
}

std::optional<ServerInfo> parseServerInfo(std::string_view body) {
    auto reader = json::ObjectReader::parse(body);
    if (!reader) return std::nullopt;
    ServerInfo info;
    if (!reader->get("serverMode", info.serverMode) || !reader->get("app", info.app) ||
        !reader->get("serverVersion", info.serverVersion) || !reader->get("page", info.page))
        return std::nullopt;
    if (!info.serverMode) return std::nullopt;
    return info;
}

std::optional<ServerInfo> serverAt(std::uint16_t port) {
    http::ClientRequest request;
    request.port = port;
    request.target = "/api/token";
    request.timeout = kProbeLimit;
    auto answer = http::fetch(request);
    if (!answer) return std::nullopt;
    return parseServerInfo(answer->body);
}

bool runningServer() {
    return skeinfoldAt(kServerPort);
}

std::string runningServerVersion() {
    auto info = serverAt(kServerPort);
    if (!info || !info->isSkeinfold()) return "";
    return info->serverVersion.empty() ? "old" : info->serverVersion;
}

Status stopRunningServer() {
    if (!runningServer()) return makeError("no Skeinfold server is running");
    auto answer = postShutdown(kServerPort);
    if (!answer) return makeError("no Skeinfold server is running");
    if (answer->status != 200)
        return makeError("server answered " + std::to_string(answer->status) + " " + answer->reason);
    return {};
}

void stopOldPortServer() {
    if (!skeinfoldAt(kOldPort)) return;
    logf("stopping the older Skeinfold server on port {}", kOldPort);
    (void)postShutdown(kOldPort);
    for (int probe = 0; probe < 20 && skeinfoldAt(kOldPort); ++probe)
        std::this_thread::sleep_for(kProbePause);
}

void handleToken(http::Request& req, http::Response& res) {
    res.setHeader("Content-Type", "application/json");
    // The migration page on the old port may read this from its own origin while our
    // migration server serves it.
    if (auto origin = req.header("Origin"); origin && isHeldOldOrigin(*origin))
        res.setHeader("Access-Control-Allow-Origin", *origin);
    res.setHeader("Cache-Control", "no-store");
    json::Writer w;
    w.beginObject()
        .field("serverMode", true)
        .field("app", productName)
        .field("local", isLocalhost(req))
        .field("serverVersion", programVersion)
        .field("page", appPagePath())
        .endObject();
    res.setStatus(200);
    res.write(w.str());
}

void handleShutdown(http::Request& req, http::Response& res) {
    res.setHeader("Content-Type", "application/json");
    if (!isLocalhost(req))
        return jsonError(res, 403, "the server can only be stopped from the computer it runs on");
    if (req.method() != "POST") return jsonError(res, 405, "use POST");
    writeOk(res);
    res.flush();
    requestShutdown("asked to stop");
}

}  // namespace core
