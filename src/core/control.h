// One server per computer: the self-description at /api/token, the stop request at
// /api/shutdown, and the probes a starting program uses to find and stop a running server.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "http/message.h"

namespace core {

// A server's self-description as read back from its /api/token answer.
struct ServerInfo {
    bool serverMode = false;
    std::string app;
    std::string serverVersion;
    std::string page;

    // True when the description comes from a server of this program.
    bool isSkeinfold() const;
};

// Reads a /api/token answer body; nothing unless it is an object of that shape with
// "serverMode" true.
std::optional<ServerInfo> parseServerInfo(std::string_view body);

// The description of the server on 127.0.0.1:port, or nothing (1.5-second limit).
std::optional<ServerInfo> serverAt(std::uint16_t port);
// True when a server of this program answers on port 8417.
bool runningServer();
// The version of the server of this program on port 8417: "" when there is none, "old"
// when it reports no version.
std::string runningServerVersion();
// Asks the server on port 8417 to stop.
Status stopRunningServer();
// Asks a server of this program on the old port 8001 to stop, and waits up to 5 seconds.
void stopOldPortServer();

void handleToken(http::Request& req, http::Response& res);
void handleShutdown(http::Request& req, http::Response& res);

}  // namespace core
