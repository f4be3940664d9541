// The program's router served in-process on an ephemeral port, over a fresh folder.
#pragma once

#include "../core/core_server.h"
#include "app/routes.h"
#include "search/index.h"
#include "store/sync_bases.h"

class AppServer : public CoreServer {
  public:
    AppServer() : CoreServer([] { return app::buildRouter().asHandler(); }) {}
    // The pages read and saved are kept as sync bases in the folder, and the search index
    // is saved there, before it goes.
    ~AppServer() {
        store::waitForSyncBases();
        search::storeIndex().waitForSave();
    }
};
