// Recently deleted: the notebooks and sections in the trash folder, and bringing one back
// to where it was. A trash folder's name says what it was and when it went
// ("Work - Ideas (2026-01-31 15.04.05)", maybe " 2" after it); what it holds says whether
// it was a notebook (section folders) or a section (page files).
#include <algorithm>
#include <cctype>
#include <optional>

#include "core/api.h"
#include "core/app_folders.h"
#include "json/writer.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"
#include "store/trash.h"

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRestoreBodyLimit = 65536;
// The time stamp of a trash name: "#" stands for a digit.
constexpr std::string_view kStampMask = " (####-##-## ##.##.##)";

struct TrashEntry {
    std::string deleted;  // local time of the deletion, "2026-01-31T15:04:05"
    std::string id;       // the trash folder's name
    std::string kind;     // "notebook" or "section"
    std::string notebook;
    std::string section;  // empty for a notebook
};

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The label and the time stamp of a trash name, or nothing for a folder the trash did
// not name.
std::optional<std::pair<std::string, std::string>> splitTrashName(std::string_view name) {
    if (std::size_t space = name.rfind(' ');
        space != std::string_view::npos && allDigits(name.substr(space + 1))) {
        name = name.substr(0, space);  // " 2", " 3", ... of a name taken in the same second
    }
    if (name.size() <= kStampMask.size()) return std::nullopt;
    std::string_view stamp = name.substr(name.size() - kStampMask.size());
    for (std::size_t i = 0; i < kStampMask.size(); ++i) {
        bool fits = kStampMask[i] == '#' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0
                                         : stamp[i] == kStampMask[i];
        if (!fits) return std::nullopt;
    }
    std::string date(stamp.substr(2, 10));
    std::string time(stamp.substr(13, 8));
    std::replace(time.begin(), time.end(), '.', ':');
    return std::pair{std::string(name.substr(0, name.size() - kStampMask.size())), date + "T" + time};
}

// A section's label is "notebook - section". Notebook names may hold " - " themselves:
// the first split whose notebook exists now wins, else the first split.
std::pair<std::string, std::string> splitSectionLabel(const std::string& label) {
    std::optional<std::pair<std::string, std::string>> first;
    for (std::size_t at = label.find(" - "); at != std::string::npos; at = label.find(" - ", at + 1)) {
        std::pair<std::string, std::string> split{label.substr(0, at), label.substr(at + 3)};
        if (Result<fs::path> path = safeNotebookPath(split.first); path && isFolder(*path)) return split;
        if (!first) first = split;
    }
    return first ? *first : std::pair<std::string, std::string>{"", label};
}

// A notebook holds section folders; a section holds page files. An empty folder is
// told by its label.
bool wasNotebook(const fs::path& folder, const std::string& label) {
    Result<Listing> listing = listFolder(folder);
    if (listing) {
        auto visible = [](const std::string& name) { return !name.starts_with('.'); };
        if (std::any_of(listing->folders.begin(), listing->folders.end(), visible)) return true;
        if (std::any_of(listing->others.begin(), listing->others.end(), visible)) return false;
    }
    return label.find(" - ") == std::string::npos;
}

std::optional<TrashEntry> readTrashEntry(const fs::path& trash, const std::string& id) {
    std::optional<std::pair<std::string, std::string>> parts = splitTrashName(id);
    if (!parts) return std::nullopt;
    auto& [label, deleted] = *parts;
    TrashEntry entry{.deleted = deleted, .id = id, .kind = "", .notebook = "", .section = ""};
    if (wasNotebook(trash / fromUtf8(id), label)) {
        entry.kind = "notebook";
        entry.notebook = label;
    } else {
        entry.kind = "section";
        std::tie(entry.notebook, entry.section) = splitSectionLabel(label);
    }
    return entry;
}

// The trash's entries, the latest deletion first.
std::vector<TrashEntry> trashEntries() {
    std::vector<TrashEntry> entries;
    fs::path trash = core::notebooksDir() / kTrashFolder;
    if (Result<Listing> listing = listFolder(trash)) {
        for (const std::string& id : listing->folders) {
            if (std::optional<TrashEntry> entry = readTrashEntry(trash, id))
                entries.push_back(std::move(*entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TrashEntry& a, const TrashEntry& b) { return a.deleted > b.deleted; });
    return entries;
}

std::string encodeTrash(const std::vector<TrashEntry>& entries) {
    json::Writer out;
    out.beginObject().key("entries").beginArray();
    for (const TrashEntry& e : entries) {
        out.beginObject().field("deleted", e.deleted).field("id", e.id).field("kind", e.kind);
        out.field("notebook", e.notebook).field("section", e.section).endObject();
    }
    out.endArray().endObject();
    return std::move(out).str();
}

// A name from the trash as a name the store takes; labels may have been cut short.
std::string restoredName(const std::string& name, std::string_view fallback) {
    std::string clean = cleanName(name, fallback);
    return checkNewName(clean) ? clean : std::string(fallback);
}

// Where an entry went back to: its notebook, and its section for a section.
struct Restored {
    std::string notebook;
    std::string section;
};

Result<Restored> restoreNotebook(const fs::path& source, const TrashEntry& entry) {
    fs::path root = core::notebooksDir();
    Result<std::string> name =
        moveUnderFreeName(source, root, restoredName(entry.notebook, "Restored notebook"));
    if (!name) return makeError(500, "could not restore notebook");
    editOrder(root, appendToOrder(*name));
    return Restored{.notebook = *name, .section = ""};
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
    return Restored{.notebook = notebook, .section = *name};
}

// The entry named by the request's "id": a folder directly inside the trash.
Result<Restored> restoreEntry(const std::string& id) {
    if (id.empty() || id.starts_with('.') || !isSingleComponent(id)) return makeError(400, "invalid entry");
    fs::path trash = core::notebooksDir() / kTrashFolder;
    fs::path source = trash / fromUtf8(id);
    std::optional<TrashEntry> entry = isFolder(source) ? readTrashEntry(trash, id) : std::nullopt;
    if (!entry) return makeError(404, "deleted entry not found");
    return entry->kind == "notebook" ? restoreNotebook(source, *entry) : restoreSection(source, *entry);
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
    out.beginObject().field("notebook", restored->notebook).field("ok", true);
    if (!restored->section.empty()) out.field("section", restored->section);
    core::writeJson(res, std::move(out.endObject()).str());
}

}  // namespace store
