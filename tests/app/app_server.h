// The program's router served in-process on an ephemeral port, over a fresh folder.
#pragma once

#include "../core/core_server.h"
#include "app/routes.h"

class AppServer : public CoreServer {
  public:
    AppServer() : CoreServer([] { return app::buildRouter().asHandler(); }) {}
};
