#include "app/routes.h"

#include "app/outside_watch.h"
#include "core/access.h"
#include "core/app_folders.h"
#include "core/control.h"
#include "export/handler.h"
#include "http/static_files.h"
#include "import/handler.h"
#include "migrate/migrate.h"
#include "screenrec/handler.h"
#include "search/handler.h"
#include "store/handlers.h"
#include "update/handler.h"
#include "window/presence.h"

namespace app {

http::Router buildRouter() {
    using core::requireAuth;
    // Routes that change the store whatever the method. A request to any route whose
    // method is not GET, HEAD or OPTIONS counts as a change too (config, archive and
    // update writes, shutdown).
    constexpr core::Effect changes = core::Effect::changes;
    http::Router router;
    router.handle("/", core::authFileServer(core::hidePasswordFile(
                           http::fileServer(core::exeDir(), {core::appFilesDir(), core::notebooksDir()}))));
    router.handle("/api/token", core::handleToken);
    router.handle("/api/shutdown", core::handleShutdown);
    router.handle("/api/alive", window::handlePageAlive);
    router.handle("/api/closed", window::handlePageClosed);
    router.handle("/api/opening", window::handleOpening);
    router.handle("/api/migrate", migrate::handleMigrateInfo);
    router.handle("/api/migrated", migrate::handleMigrated);
    router.handle("/api/config", requireAuth(store::handleConfig));
    router.handle("/api/tree", requireAuth(store::handleTree));
    router.handle("/api/mkdir", requireAuth(store::handleMkdir, changes));
    router.handle("/api/read", requireAuth(store::handleRead));
    router.handle("/api/save", requireAuth(store::handleSave, changes));
    router.handle("/api/delete", requireAuth(store::handleDelete, changes));
    router.handle("/api/rename", requireAuth(store::handleRename, changes));
    router.handle("/api/reorder", requireAuth(store::handleReorder, changes));
    router.handle("/api/move", requireAuth(store::handleMove, changes));
    router.handle("/api/update", requireAuth(update::handleUpdate));
    router.handle("/api/update-exe", update::handleUpdateExe);
    router.handle("/api/subpage", requireAuth(store::handleSubpage, changes));
    router.handle("/api/subpages", requireAuth(store::handleGetSubpages));
    router.handle("/api/conflict", requireAuth(store::handleConflict, changes));
    router.handle("/api/archive", requireAuth(store::handleArchive));
    router.handle("/api/trash", requireAuth(store::handleTrash));
    router.handle("/api/restore", requireAuth(store::handleRestore, changes));
    router.handle("/api/import-onenote", requireAuth(onenote_import::handleImportOneNote, changes));
    router.handle("/api/search", requireAuth(search::handleSearch));
    router.handle("/api/events",
                  requireAuth([](http::Request& req, http::Response& res) { eventsHub().handle(req, res); }));
    router.handle("/api/export", requireAuth(notebook_export::handleExport));
    router.handle("/api/screenrec/", screenrec::handleScreenRec);
    return router;
}

}  // namespace app
