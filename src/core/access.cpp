#include "core/access.h"

#include <array>
#include <atomic>

#include "base/text.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "core/password_page.h"
#include "core/ports.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/served_file.h"
#include "platform/utf8_path.h"

namespace core {

namespace {

std::string gLanPassword;
std::uint16_t gServedPort = kServerPort;
std::atomic<std::uint16_t> gHeldOldPort = 0;

bool isOriginOf(std::string_view origin, std::uint16_t port) {
    return origin == localhostOrigin(port) || origin == loopbackOrigin(port);
}

// The host part of "host:port" or "[host]:port"; the whole text when it has no port.
std::string_view hostOf(std::string_view peer) {
    if (peer.starts_with('[')) {
        const auto close = peer.find("]:");
        if (close != std::string_view::npos && peer.find(']') == close) return peer.substr(1, close - 1);
        return peer;
    }
    const auto colon = peer.find(':');
    if (colon == std::string_view::npos || peer.find(':', colon + 1) != std::string_view::npos) return peer;
    return peer.substr(0, colon);
}

// A page on any domain can resolve that domain to 127.0.0.1 and talk to us; only a Host
// that names this computer and our port shows that the browser meant to reach us.
bool hostIsOurs(const http::Request& req) {
    auto host = req.header("Host");
    if (!host) return false;
    const std::string port = ":" + std::to_string(gServedPort);
    for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"})
        if (base::equalFold(*host, std::string(name) + port)) return true;
    return false;
}

// Takes the same time wherever the first difference is, so the answer time tells nothing.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || b.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The origin ("scheme://host:port") of an address; the whole text when it has no path.
std::string_view originOf(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return address;
    return address.substr(0, address.find('/', scheme + 3));
}

bool isReadingMethod(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// True when a page of ours sent the request. A browser marks an address typed or a link
// opened from another program as a navigation with no site behind it; one without those
// marks still names the page it came from in "Referer" (Origin absent).
bool comesFromOurPage(const http::Request& req) {
    if (req.header("Sec-Fetch-Site") == "none" || req.header("Sec-Fetch-Mode") == "navigate") return false;
    if (req.header("Origin")) return true;
    const auto referer = req.header("Referer");
    return !referer || isOwnOrigin(originOf(*referer));
}

}  // namespace

void setLanPassword(std::string password) {
    gLanPassword = std::move(password);
}
const std::string& lanPassword() {
    return gLanPassword;
}
void setServedPort(std::uint16_t port) {
    gServedPort = port;
}

bool isOwnOrigin(std::string_view origin) {
    return isOriginOf(origin, kServerPort);
}

void setHeldOldPort(std::uint16_t port) {
    gHeldOldPort = port;
}
bool isHeldOldOrigin(std::string_view origin) {
    const std::uint16_t port = gHeldOldPort;
    return port != 0 && isOriginOf(origin, port);
}

bool isLocalhost(const http::Request& req, Effect effect) {
    const auto host = hostOf(req.peer());
    if (host != "127.0.0.1" && host != "::1") return false;
    const auto origin = req.header("Origin");
    if (origin && !isOwnOrigin(*origin)) return false;
    // A browser marks requests that a page of another site made (links, images, forms):
    // without one of our own origins they count as coming from elsewhere.
    if (auto site = req.header("Sec-Fetch-Site");
        site && !origin && (*site == "cross-site" || *site == "same-site"))
        return false;
    if ((effect == Effect::changes || !isReadingMethod(req.method())) && !comesFromOurPage(req)) return false;
    return hostIsOurs(req);
}

bool hasPassword(const http::Request& req) {
    auto given = req.header(kPasswordHeader);
    return given && constantTimeEqual(*given, gLanPassword);
}

namespace {

// Runs the handler for this computer or a request with the password; anyone else gets a
// 401 marked with the refusal header and the given body.
http::Handler guarded(http::Handler handler, Effect effect, std::string_view cacheControl,
                      std::string_view contentType, std::string_view refusal) {
    return [=, handler = std::move(handler)](http::Request& req, http::Response& res) {
        res.setHeader("Cache-Control", cacheControl);
        if (isLocalhost(req, effect) || hasPassword(req)) return handler(req, res);
        res.setHeader(kAuthHeader, "required");
        res.setHeader("Content-Type", contentType);
        res.setStatus(401);
        res.write(refusal);
    };
}

}  // namespace

http::Handler requireAuth(http::Handler handler, Effect effect) {
    return guarded(std::move(handler), effect, "no-store", "application/json",
                   "{\"error\":\"unauthorized\"}\n");
}

http::Handler authFileServer(http::Handler handler) {
    return guarded(std::move(handler), Effect::reads, "no-cache", "text/html; charset=utf-8", passwordPage());
}

namespace {

// True when the request path, taken below the program's folder as the file server takes it,
// leads to the password file: by its own name, in another letter case, or by another name
// of the same file (a link, a short name on Windows).
bool namesPasswordFile(std::string_view path) {
    const Result<std::filesystem::path> asked =
        platform::resolvedPath(exeDir() / platform::fromUtf8(path.substr(path.starts_with('/') ? 1 : 0)));
    if (!asked) return false;
    const Result<std::filesystem::path> own = platform::resolvedPath(appFilesDir() / kPasswordFileName);
    return own && *asked == *own;
}

}  // namespace

http::Handler hidePasswordFile(http::Handler files) {
    return [files = std::move(files)](http::Request& req, http::Response& res) {
        if (!namesPasswordFile(req.path())) return files(req, res);
        res.setHeader("Content-Type", "text/plain; charset=utf-8");
        res.setHeader("X-Content-Type-Options", "nosniff");
        res.setStatus(404);
        res.write("404 page not found\n");
    };
}

std::string passwordFromConfig(std::string_view text) {
    constexpr std::size_t kMaxLine = 64 * 1024;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A line too long to read ends the file, as if it stopped there.
        if (line.size() > kMaxLine) break;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::trimSpace(line);
        if (!line.starts_with("password=")) continue;
        const auto value = base::trimSpace(line.substr(9));
        if (!value.empty()) return std::string(value);
    }
    return {};
}

Result<std::string> generatePassword() {
    std::array<std::uint8_t, 5> bytes{};
    if (auto random = platform::cryptoRandom(bytes); !random)
        return makeError("could not generate password: " + random.error().message);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string password;
    for (auto b : bytes) {
        password += kHex[b >> 4];
        password += kHex[b & 15];
    }
    return password;
}

Result<std::string> loadOrCreatePassword(const std::filesystem::path& appFiles) {
    const auto path = appFiles / kPasswordFileName;
    if (Result<std::string> text = platform::readWholeFile(path)) {
        if (auto password = passwordFromConfig(*text); !password.empty()) {
            // Files of earlier releases could be read by everyone.
            if (Status kept = platform::keepToOwner(path); !kept)
                logf("could not make {} private: {}", path.string(), kept.error().message);
            return password;
        }
    }
    auto password = generatePassword();
    if (!password) return password;
    const std::string content =
        "# Skeinfold Server Configuration\n"
        "# Change the password below to anything you like, then restart the server.\n"
        "# This password is required when accessing Skeinfold from other devices on your network.\n"
        "# Your laptop browser is always allowed without a password.\n"
        "\n"
        "password=" +
        *password + "\n";
    if (Status written = platform::writeFileAtomic(path, content, platform::FileAccess::ownerOnly); !written)
        return makeError("could not write config file: " + path.string() + ": " + written.error().message);
    return password;
}

}  // namespace core
