// A handler served in-process over a fresh program folder, with core's folders, page and
// LAN password set as start-up sets them.
#pragma once

#include <functional>
#include <utility>

#include "../http/test_server.h"
#include "core/access.h"
#include "core/app_folders.h"
#include "temp_dir.h"

// The program's folder and core's settings; a base of CoreServer so that they are in place
// before its handler is made and stay until its server has stopped.
class ProgramFolder {
  public:
    ProgramFolder() {
        core::setExeDir(dir.path());
        core::setAppPagePath("App Files/Skeinfold.html");
        core::setLanPassword("s3cret");
        dir.write("App Files/Skeinfold.html",
                  "<!doctype html><title>Skeinfold</title><span id=\"app-version\">1.79</span>");
    }
    ~ProgramFolder() { core::setServedPort(8417); }

    TempDir dir;
};

class CoreServer : public ProgramFolder, public TestServer {
  public:
    // `makeHandler` runs once the folders are set up.
    explicit CoreServer(const std::function<http::Handler()>& makeHandler, http::ServerOptions options = {})
        : TestServer(makeHandler(), std::move(options)) {
        core::setServedPort(port);
    }
};
