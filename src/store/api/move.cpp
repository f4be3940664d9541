// Moving a page with all its subpages to another section, or a section to another
// notebook, keeping the ".order" and ".subpages" files in step.
#include <fmt/format.h>

#include <deque>
#include <set>

#include "core/api.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

constexpr std::size_t kMoveBodyLimit = 262144;

struct MoveRequest {
    std::string type, notebook, section, file, toNotebook, toSection;
    NameList order;
};

std::optional<MoveRequest> readMoveRequest(http::Request& req) {
    std::optional<json::ObjectReader> body = readObjectBody(req, kMoveBodyLimit);
    MoveRequest r;
    if (!body || !body->get("type", r.type) || !body->get("notebook", r.notebook) ||
        !body->get("section", r.section) || !body->get("file", r.file) ||
        !body->get("toNotebook", r.toNotebook) || !body->get("toSection", r.toSection) ||
        !body->get("order", r.order)) {
        return std::nullopt;
    }
    return r;
}

// The file followed by its descendants, level by level. Each name is taken once, so
// links that form a cycle end the walk.
NameList collectWithSubpages(const SubpageMap& subpages, const std::string& file) {
    NameList names = {file};
    std::set<std::string> seen = {file};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto children = subpages.find(names[i]);
        if (children == subpages.end()) continue;
        for (const std::string& child : children->second) {
            if (seen.insert(child).second) names.push_back(child);
        }
    }
    return names;
}

// The refusal of a name that cannot move into `toSection`.
std::string conflictMessage(std::string_view name, std::string_view toSection) {
    return fmt::format("\"{}\" already exists in \"{}\"", displayName(name), toSection);
}

// Takes the moved pages' keys out of the source's ".subpages" and removes the page
// from its former parent; gives back the keys taken out.
SubpageMap takeMovedSubpages(const std::filesystem::path& source, const NameList& moved,
                             const std::string& file) {
    SubpageMap carried;
    editSubpages(source, [&](SubpageMap& subpages) {
        for (const std::string& name : moved) {
            if (auto node = subpages.extract(name)) carried.insert(std::move(node));
        }
        removeSubpage(subpages, file);
    });
    return carried;
}

// Adds carried keys to the destination's ".subpages"; a failure is not reported.
void addSubpages(const std::filesystem::path& destination, const SubpageMap& carried) {
    if (carried.empty()) return;
    SubpageMap subpages = readSubpagesFile(destination).value_or(SubpageMap{});
    for (const auto& [parent, children] : carried) subpages[parent] = children;
    (void)writeSubpagesFile(destination, subpages);
}

// Moves a page with its descendants; gives back the destination section.
Result<std::filesystem::path> moveFile(const MoveRequest& r) {
    if (r.file.empty() || r.toSection.empty() || !isAllowedExtension(r.file)) {
        return makeError(400, "invalid request");
    }
    Result<std::filesystem::path> source = safeNotebookPath(r.notebook, r.section);
    Result<std::filesystem::path> target = safeNotebookPath(r.toNotebook, r.toSection);
    Result<std::filesystem::path> filePath = safeNotebookPath(r.notebook, r.section, r.file);
    if (!source || !target || !filePath || !entryExists(*filePath) || !isFolder(*target)) {
        return makeError(400, "invalid path");
    }
    std::error_code ec;
    if (*source == *target || std::filesystem::equivalent(*source, *target, ec)) return *target;

    // Names from ".subpages" are checked like names from a request. Only pages and
    // PDFs that exist move: a stale link has nothing to move, and a link that names
    // another file (".order") must not carry it off.
    NameList names;
    for (std::string& name : collectWithSubpages(readSubpagesFile(*source).value_or(SubpageMap{}), r.file)) {
        if (!isSingleComponent(name)) return makeError(409, conflictMessage(name, r.toSection));
        if (isAllowedExtension(name) && entryExists(*source / fromUtf8(name)))
            names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        if (entryExists(*target / fromUtf8(name))) return makeError(409, conflictMessage(name, r.toSection));
    }
    for (const std::string& name : names) {
        Result<bool> moved = platform::renameIfFree(*source / fromUtf8(name), *target / fromUtf8(name));
        if (!moved || !*moved) return makeError(500, "move failed");
        carryPdfNotes(*source, name, *target, name);
        editOrder(*source, removeFromOrder(name));
    }
    addSubpages(*target, takeMovedSubpages(*source, names, r.file));
    return *target;
}

// Moves a section to another notebook; gives back the destination notebook.
Result<std::filesystem::path> moveSection(const MoveRequest& r) {
    Result<std::filesystem::path> source = safeNotebookPath(r.notebook, r.section);
    Result<std::filesystem::path> toNotebook = safeNotebookPath(r.toNotebook);
    Result<std::filesystem::path> target = safeNotebookPath(r.toNotebook, r.section);
    if (!source || !toNotebook || !target || !entryExists(*source) || !isFolder(*toNotebook)) {
        return makeError(400, "invalid path");
    }
    if (r.toNotebook == r.notebook) return *toNotebook;
    std::string conflict = fmt::format("\"{}\" already has a section called \"{}\"", r.toNotebook, r.section);
    if (entryExists(*target)) return makeError(409, conflict);
    Result<bool> moved = platform::renameIfFree(*source, *target);
    if (!moved) return makeError(500, "move failed");
    if (!*moved) return makeError(409, conflict);
    editOrder(source->parent_path(), removeFromOrder(r.section));
    return *toNotebook;
}

}  // namespace

void handleMove(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    std::optional<MoveRequest> request = readMoveRequest(req);
    if (!request || request->notebook.empty() || request->section.empty() || request->toNotebook.empty()) {
        return core::jsonError(res, 400, "invalid request");
    }
    Result<std::filesystem::path> destination = makeError(400, "unknown type");
    if (request->type == "file") {
        destination = moveFile(*request);
    } else if (request->type == "section") {
        destination = moveSection(*request);
    }
    if (!destination) return core::jsonError(res, destination.error());
    // The destination's order is optional: a failure to write it is not reported.
    if (!request->order.empty()) (void)writeOrderFile(*destination, request->order);
    core::writeOk(res);
}

}  // namespace store
