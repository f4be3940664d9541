// Path routing: exact paths, prefixes that end in "/", and "/" for everything else.
#pragma once

#include <string>
#include <vector>

#include "http/message.h"

namespace http {

class Router {
  public:
    // Registers a handler. A path ending in "/" (other than "/" itself) takes every path
    // that begins with it, and the same path without the slash is redirected there
    // (301). "/" takes every path that nothing else takes.
    void handle(std::string path, Handler handler);
    void dispatch(Request& req, Response& res) const;
    // A handler that dispatches through this router (which it takes over).
    Handler asHandler() &&;

  private:
    struct Route {
        std::string path;
        Handler handler;
    };
    const Route* find(const std::string& path) const;

    std::vector<Route> routes_;
};

// Answers a redirect to `location` (relative locations are sent as they are).
void redirect(Response& res, std::string_view location, int status);

}  // namespace http
