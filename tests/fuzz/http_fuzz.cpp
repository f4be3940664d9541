// Fuzzes the HTTP front: raw request bytes of one connection go through the request parser,
// the router and the access rules, and the answer is written into memory. The first input
// byte picks the peer (this computer in both forms, another computer, a near-loopback one);
// the rest is what that peer sends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/access.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "core/control.h"
#include "http/replay.h"
#include "http/router.h"
#include "http/static_files.h"

namespace {

// Stands in for a store handler: the answer conventions and a bounded body read.
void apiStub(http::Request& req, http::Response& res) {
    core::setCORSHeaders(req, res, "GET, POST, OPTIONS");
    res.setHeader("Content-Type", "application/json");
    if (req.method() == "OPTIONS") return res.setStatus(204);
    auto body = req.readBody(4096);
    if (!body) return core::jsonError(res, 400, "invalid request");
    core::writeOk(res);
}

// The folder of static files, removed when the fuzzer ends.
struct FuzzFolder {
    std::filesystem::path path;
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The program's route table, with the store, window and other handlers stood in for, over a
// small folder of static files.
http::Handler buildHandler() {
    static FuzzFolder folder;
    char pattern[] = "/tmp/skein-http-fuzz-XXXXXX";
    folder.path = ::mkdtemp(pattern);
    const std::filesystem::path& dir = folder.path;
    std::filesystem::create_directories(dir / "App Files" / "sub");
    std::ofstream(dir / "App Files" / "Skeinfold.html") << "<!doctype html><title>Skeinfold</title>";
    std::ofstream(dir / "App Files" / "sub" / "page.jotwick") << std::string(70'000, 'p');
    core::setExeDir(dir);
    core::setAppPagePath("App Files/Skeinfold.html");
    core::setLanPassword("s3cret");

    using core::requireAuth;
    http::Router router;
    router.handle("/", core::authFileServer(http::fileServer(dir)));
    router.handle("/api/token", core::handleToken);
    for (const char* open : {"/api/alive", "/api/closed", "/api/opening", "/api/migrate", "/api/migrated",
                             "/api/screenrec/", "/api/update-exe"})
        router.handle(open, apiStub);
    for (const char* guarded : {"/api/config", "/api/tree", "/api/mkdir", "/api/read", "/api/save",
                                "/api/delete", "/api/rename", "/api/reorder", "/api/move", "/api/update",
                                "/api/subpage", "/api/subpages", "/api/archive", "/api/import-onenote"})
        router.handle(guarded, requireAuth(apiStub));
    return std::move(router).asHandler();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const http::Handler handler = buildHandler();
    static const std::string peers[] = {"127.0.0.1:5000", "[::1]:5000", "192.168.1.20:5000",
                                        "127.0.0.2:5000"};
    if (size == 0) return 0;
    const std::string& peer = peers[data[0] % 4];
    const std::string_view requests(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto replay = http::replayConnection(requests, peer, handler);
    // Whatever arrives, the server writes only whole HTTP/1.1 answers.
    if (!replay.answer.empty() && !replay.answer.starts_with("HTTP/1.1 ")) std::abort();
    return 0;
}
