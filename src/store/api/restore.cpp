// Recently deleted: the notebooks, sections, pages and PDFs in the trash folder (see
// store/trash_entries.h), and bringing one back to where it was.
#include <algorithm>
#include <optional>
#include <set>

#include "core/api.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "json/writer.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/conflicts.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"
#include "store/trash_entries.h"

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRestoreBodyLimit = 65536;

std::string encodeTrash(const std::vector<TrashEntry>& entries) {
    json::Writer out;
    out.beginObject().key("entries").beginArray();
    for (const TrashEntry& e : entries) {
        out.beginObject().field("deleted", e.deleted).field("id", e.id).field("kind", e.kind);
        out.field("name", e.name).field("notebook", e.notebook).field("section", e.section).endObject();
    }
    out.endArray().endObject();
    return std::move(out).str();
}

// A name from the trash as a name the store takes; labels may have been cut short.
std::string restoredName(const std::string& name, std::string_view fallback) {
    std::string clean = cleanName(name, fallback);
    return checkNewName(clean) ? clean : std::string(fallback);
}

// Where an entry went back to: its notebook, its section for a section, page or PDF, and
// the file's name for a page or PDF.
struct Restored {
    std::string notebook;
    std::string section;
    std::string file;
};

Result<Restored> restoreNotebook(const fs::path& source, const TrashEntry& entry) {
    fs::path root = core::notebooksDir();
    Result<std::string> name =
        moveUnderFreeName(source, root, restoredName(entry.notebook, "Restored notebook"));
    if (!name) return makeError(500, "could not restore notebook");
    editOrder(root, appendToOrder(*name));
    return Restored{.notebook = *name, .section = "", .file = ""};
}

// A section goes back into its notebook, which is made anew when it is gone.
Result<Restored> restoreSection(const fs::path& source, const TrashEntry& entry) {
    fs::path root = core::notebooksDir();
    std::string notebook = restoredName(entry.notebook, "Restored sections");
    Result<fs::path> folder = safeNotebookPath(notebook);
    if (!folder) return makeError(500, "could not restore section");
    if (!isFolder(*folder)) {
        if (!makeFolders(*folder)) return makeError(500, "could not restore section");
        editOrder(root, appendToOrder(notebook));
    }
    Result<std::string> name =
        moveUnderFreeName(source, *folder, restoredName(entry.section, "Restored section"));
    if (!name) return makeError(500, "could not restore section");
    editOrder(*folder, appendToOrder(*name));
    return Restored{.notebook = notebook, .section = *name, .file = ""};
}

// The page whose subpage `page` is; empty for a page at the top.
std::string parentOf(const SubpageMap& subpages, const std::string& page) {
    for (const auto& [parent, children] : subpages) {
        if (std::find(children.begin(), children.end(), page) != children.end()) return parent;
    }
    return "";
}

// Puts the restored page `name` back below its parent and its subpages back below it, as
// far as they are still there: without its parent it stays at the top, a subpage that is
// gone or has another parent now stays where it is, and no page becomes a subpage of its
// own subpage.
void relinkSubpages(const fs::path& folder, const PagePlace& place, const std::string& name) {
    auto present = [&](const std::string& page) {
        return !page.empty() && page != name && isSingleComponent(page) &&
               entryExists(folder / fromUtf8(page));
    };
    const bool hasParent = present(place.parent);
    if (!hasParent && place.subpages.empty()) return;
    SubpageMap subpages = readSubpagesFile(folder).value_or(SubpageMap{});
    std::set<std::string> above;  // the parent and the pages above it
    if (hasParent) {
        for (std::string at = place.parent; !at.empty() && above.insert(at).second;
             at = parentOf(subpages, at)) {
        }
        NameList& siblings = subpages[place.parent];
        auto at = static_cast<std::size_t>(std::max<std::int64_t>(place.parentPosition, 0));
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(at, siblings.size())), name);
    }
    for (const std::string& child : place.subpages) {
        if (present(child) && !above.contains(child) && parentOf(subpages, child).empty())
            subpages[name].push_back(child);
    }
    if (Status written = writeSubpagesFile(folder, subpages); !written)
        core::logf("could not restore the subpage links of {}: {}", name, written.error().message);
}

// A page or PDF goes back into its section, where it stood in the order and the page
// hierarchy, under "Name (2)" and so on when its name is taken. Its section must be
// there: a section that is gone is restored first (or made anew) by the user.
Result<Restored> restorePage(const fs::path& source, const PagePlace& place) {
    Result<fs::path> folder = safeNotebookPath(place.notebook, place.section);
    if (!folder) return makeError(500, "deleted entry is damaged");
    if (!isFolder(*folder)) return makeError(409, "its section is gone; restore the section first");
    fs::path file = source / fromUtf8(place.file);
    if (platform::entryKind(file) != platform::EntryKind::other || isFolder(file))
        return makeError(500, "deleted entry is damaged");
    const std::size_t dot = place.file.rfind('.');  // the name has a page's or PDF's extension
    Result<std::string> name =
        moveUnderFreeName(file, *folder, place.file.substr(0, dot), std::string_view(place.file).substr(dot));
    if (!name) return makeError(500, "could not restore file");
    noteOwnPage(*folder / fromUtf8(*name));
    if (place.position >= 0)
        editOrder(*folder, insertIntoOrder(*name, static_cast<std::size_t>(place.position)));
    relinkSubpages(*folder, place, *name);
    (void)removeTree(source);  // only the place record is left
    return Restored{.notebook = place.notebook, .section = place.section, .file = *name};
}

// The entry named by the request's "id": a folder directly inside the trash.
Result<Restored> restoreEntry(const std::string& id) {
    if (id.empty() || id.starts_with('.') || !isSingleComponent(id)) return makeError(400, "invalid entry");
    TrashEntry entry = TRY(readTrashEntry(id));
    fs::path source = trashFolder() / fromUtf8(id);
    if (entry.kind == "page" || entry.kind == "pdf") {
        Result<std::optional<PagePlace>> place = readPagePlace(source);
        if (!place || !*place) return makeError(500, "deleted entry is damaged");
        return restorePage(source, **place);
    }
    return entry.kind == "notebook" ? restoreNotebook(source, entry) : restoreSection(source, entry);
}

}  // namespace

void handleTrash(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    if (req.method() != "GET") return core::jsonError(res, 405, "GET");
    core::writeJson(res, encodeTrash(trashEntries()));
}

void handleRestore(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    if (req.method() != "POST") return core::jsonError(res, 405, "POST");
    std::optional<json::ObjectReader> body = readObjectBody(req, kRestoreBodyLimit);
    std::string id;
    if (!body || !body->get("id", id)) return core::jsonError(res, 400, "invalid entry");
    Result<Restored> restored = restoreEntry(id);
    if (!restored) return core::jsonError(res, restored.error());
    json::Writer out;
    out.beginObject();
    if (!restored->file.empty()) out.field("file", restored->file);
    out.field("notebook", restored->notebook).field("ok", true);
    if (!restored->section.empty()) out.field("section", restored->section);
    core::writeJson(res, std::move(out.endObject()).str());
}

}  // namespace store
