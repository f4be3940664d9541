#include "app/routes.h"

#include "core/access.h"
#include "core/control.h"
#include "core/folders.h"
#include "http/static_files.h"

namespace app {

http::Router buildRouter() {
    using core::requireAuth;
    http::Router router;
    router.handle("/", core::authFileServer(http::fileServer(core::exeDir())));
    router.handle("/api/token", core::handleToken);
    router.handle("/api/shutdown", core::handleShutdown);
    return router;
}

}  // namespace app
