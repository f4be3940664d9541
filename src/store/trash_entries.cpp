#include "store/trash_entries.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "core/app_folders.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/paths.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// The time stamp of a trash name: "#" stands for a digit.
constexpr std::string_view kStampMask = " (####-##-## ##.##.##)";

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

bool isPdfName(std::string_view name) {
    return base::lowerAscii(name).ends_with(".pdf");
}

}  // namespace

fs::path trashFolder() {
    return core::notebooksDir() / kTrashFolder;
}

std::string encodePagePlace(const PagePlace& place) {
    json::Writer out;
    out.beginObject().field("notebook", place.notebook).field("section", place.section);
    out.field("file", place.file).field("position", place.position).field("parent", place.parent);
    out.field("parentPosition", place.parentPosition).field("subpages", place.subpages);
    return std::move(out.endObject()).str();
}

std::optional<PagePlace> parsePagePlace(std::string_view text) {
    Result<json::ObjectReader> object = json::ObjectReader::parse(text);
    PagePlace place;
    if (!object || !object->get("notebook", place.notebook) || !object->get("section", place.section) ||
        !object->get("file", place.file) || !object->get("position", place.position) ||
        !object->get("parent", place.parent) || !object->get("parentPosition", place.parentPosition) ||
        !object->get("subpages", place.subpages)) {
        return std::nullopt;
    }
    if (place.notebook.empty() || place.section.empty() || !isSingleComponent(place.file) ||
        !isAllowedExtension(place.file))
        return std::nullopt;
    return place;
}

Result<std::optional<PagePlace>> readPagePlace(const fs::path& entry) {
    fs::path record = entry / kPlaceFile;
    if (!entryExists(record)) return std::optional<PagePlace>{};
    Result<std::string> text = platform::readWholeFile(record, platform::FinalLink::refuse);
    std::optional<PagePlace> place = text ? parsePagePlace(*text) : std::nullopt;
    if (!place) return makeError(500, "deleted entry is damaged");
    return place;
}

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

Result<TrashEntry> readTrashEntry(const std::string& id) {
    fs::path folder = trashFolder() / fromUtf8(id);
    std::optional<std::pair<std::string, std::string>> parts = splitTrashName(id);
    if (id.starts_with('.') || !isSingleComponent(id) || !parts || !isFolder(folder))
        return makeError(404, "deleted entry not found");
    auto& [label, deleted] = *parts;
    TrashEntry entry{.deleted = deleted, .id = id, .kind = "", .name = "", .notebook = "", .section = ""};
    if (std::optional<PagePlace> place = TRY(readPagePlace(folder))) {
        entry.kind = isPdfName(place->file) ? "pdf" : "page";
        entry.name = place->file;
        entry.notebook = place->notebook;
        entry.section = place->section;
    } else if (wasNotebook(folder, label)) {
        entry.kind = "notebook";
        entry.name = entry.notebook = label;
    } else {
        entry.kind = "section";
        std::tie(entry.notebook, entry.section) = splitSectionLabel(label);
        entry.name = entry.section;
    }
    return entry;
}

std::vector<std::pair<std::string, std::string>> trashStamps() {
    std::vector<std::pair<std::string, std::string>> stamps;
    if (Result<Listing> listing = listFolder(trashFolder())) {
        for (const std::string& id : listing->folders) {
            std::optional<std::pair<std::string, std::string>> parts = splitTrashName(id);
            if (parts && !id.starts_with('.')) stamps.emplace_back(id, parts->second);
        }
    }
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return stamps;
}

std::vector<TrashEntry> trashEntries() {
    std::vector<TrashEntry> entries;
    for (const auto& [id, deleted] : trashStamps()) {
        if (Result<TrashEntry> entry = readTrashEntry(id)) entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace store
