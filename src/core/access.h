// Who may use the server: the computer itself without a password, everyone else only
// with the LAN password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace core {

inline constexpr std::string_view kPasswordHeader = "X-Jotwick-Password";
inline constexpr std::string_view kAuthHeader = "X-Jotwick-Auth";

// The process-wide LAN password, set once at start-up.
void setLanPassword(std::string password);
const std::string& lanPassword();

// The port the server listens on (8417), which a request's Host must name to count as
// local. Tests that serve on another port set theirs.
void setServedPort(std::uint16_t port);

// True for the program's own origins: pages served on its port. The old port's origin is
// not one of them: once the old port is free any program may serve pages there.
bool isOwnOrigin(std::string_view origin);

// The port the program's own migration server holds (the old one, 8001), 0 while none.
// Only then is a page of that origin ours, and it may read /api/token, all the hand-over
// needs.
void setHeldOldPort(std::uint16_t port);
bool isHeldOldOrigin(std::string_view origin);

// What a request does: only read, or change the store or the server.
enum class Effect { reads, changes };

// True when the request comes from this computer and not on behalf of a web page of
// another origin (see access.cpp for the exact rules). A change asks more: it must come
// from a page, not from an address typed or a link opened from another program. A
// request whose method is not GET, HEAD or OPTIONS always counts as a change.
bool isLocalhost(const http::Request& req, Effect effect = Effect::reads);

// True when the request carries the LAN password (compared in constant time).
bool hasPassword(const http::Request& req);

// Wraps an API handler: "Cache-Control: no-store", then local or password, else 401.
// `effect` marks the routes that change something whatever the method.
http::Handler requireAuth(http::Handler handler, Effect effect = Effect::reads);

// Wraps the static file handler: "Cache-Control: no-cache", then local or password,
// else 401 with the password page.
http::Handler authFileServer(http::Handler handler);

// Wraps the static file handler of the program's folder: the password file is never
// served, under whatever name the file system takes for it; such a request answers 404
// as for a missing file.
http::Handler hidePasswordFile(http::Handler files);

// The file in App Files that holds the LAN password.
inline constexpr std::string_view kPasswordFileName = "jotwick.config";

// Reads the password from "jotwick.config" in appFiles, or writes a new file with a
// freshly generated one. The file is for its owner's eyes only: a new one is made so, and
// an existing one that others may read is made so.
Result<std::string> loadOrCreatePassword(const std::filesystem::path& appFiles);

// The password found in the text of a password file, or "" when it holds none.
std::string passwordFromConfig(std::string_view text);

// Ten lowercase hexadecimal digits from five random bytes.
Result<std::string> generatePassword();

}  // namespace core
