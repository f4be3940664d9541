// The store's JSON API, its handlers in store/api/ (one file per group of endpoints). Each handler follows
// the API's answer conventions (cross-origin headers, pre-flight answer, {"ok":true} or a JSON answer,
// {"error":...} on failure) and expects to be wrapped by core::requireAuth.
#pragma once

#include "http/message.h"

namespace store {

// "/api/tree": the notebooks, sections and files in display order.
void handleTree(http::Request& req, http::Response& res);
// "/api/mkdir": creates a notebook or a section.
void handleMkdir(http::Request& req, http::Response& res);
// "/api/read": a page file's or PDF's bytes.
void handleRead(http::Request& req, http::Response& res);
// "/api/save": replaces or creates a page file or PDF with the request body.
void handleSave(http::Request& req, http::Response& res);
// "/api/config": the application page's own settings.
void handleConfig(http::Request& req, http::Response& res);
// "/api/delete": moves a notebook, section, page or PDF to the trash.
void handleDelete(http::Request& req, http::Response& res);
// "/api/archive": lists, archives and restores notebooks.
void handleArchive(http::Request& req, http::Response& res);
// "/api/trash": the deleted notebooks, sections, pages and PDFs that the trash holds.
void handleTrash(http::Request& req, http::Response& res);
// "/api/restore": brings a deleted notebook, section, page or PDF back to its place.
void handleRestore(http::Request& req, http::Response& res);
// "/api/rename": renames a notebook, section or file.
void handleRename(http::Request& req, http::Response& res);
// "/api/reorder": stores a folder's display order.
void handleReorder(http::Request& req, http::Response& res);
// "/api/move": moves a page with its subpages, or a section to another notebook.
void handleMove(http::Request& req, http::Response& res);
// "/api/subpage": attaches a page below another page, or detaches it.
void handleSubpage(http::Request& req, http::Response& res);
// "/api/conflict": keeps a page, its conflict copy or both (store/conflicts.h).
void handleConflict(http::Request& req, http::Response& res);
// "/api/subpages": a section's page hierarchy.
void handleGetSubpages(http::Request& req, http::Response& res);

}  // namespace store
