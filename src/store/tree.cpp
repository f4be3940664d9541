#include "store/tree.h"

#include "core/api.h"
#include "core/folders.h"
#include "json/writer.h"
#include "store/folders.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace store {
namespace {

NameList withoutDotNames(const NameList& names) {
    NameList kept;
    for (const std::string& name : names) {
        if (!name.starts_with('.')) kept.push_back(name);
    }
    return kept;
}

NameList storeFiles(const NameList& names) {
    NameList kept;
    for (const std::string& name : names) {
        if (isAllowedExtension(name)) kept.push_back(name);
    }
    return kept;
}

std::optional<Section> readSection(const std::filesystem::path& folder, std::string name) {
    Result<Listing> listing = listFolder(folder);
    if (!listing) return std::nullopt;
    Section section{std::move(name), {}};
    for (std::string& file : readOrder(folder, storeFiles(listing->others))) {
        section.files.push_back({std::move(file)});
    }
    return section;
}

std::optional<Notebook> readNotebook(const std::filesystem::path& folder, std::string name) {
    Result<Listing> listing = listFolder(folder);
    if (!listing) return std::nullopt;
    Notebook notebook{std::move(name), {}};
    for (std::string& sectionName : readOrder(folder, withoutDotNames(listing->folders))) {
        std::filesystem::path sectionFolder = folder / fromUtf8(sectionName);
        if (auto section = readSection(sectionFolder, std::move(sectionName))) {
            notebook.sections.push_back(std::move(*section));
        }
    }
    return notebook;
}

}  // namespace

Result<Tree> readTree(const std::filesystem::path& root) {
    Result<Listing> listing = listFolder(root);
    if (!listing) return std::unexpected(listing.error());
    Tree tree;
    for (std::string& name : readOrder(root, withoutDotNames(listing->folders))) {
        std::filesystem::path folder = root / fromUtf8(name);
        if (auto notebook = readNotebook(folder, std::move(name)))
            tree.notebooks.push_back(std::move(*notebook));
    }
    return tree;
}

std::string encodeTree(const Tree& tree) {
    json::Writer out;
    out.beginObject().key("notebooks").beginArray();
    for (const Notebook& notebook : tree.notebooks) {
        out.beginObject().field("name", notebook.name).key("sections").beginArray();
        for (const Section& section : notebook.sections) {
            out.beginObject().field("name", section.name).key("files").beginArray();
            for (const FileEntry& file : section.files)
                out.beginObject().field("name", file.name).endObject();
            out.endArray().endObject();
        }
        out.endArray().endObject();
    }
    out.endArray().endObject();
    return std::move(out).str();
}

void handleTree(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    std::filesystem::path root = core::notebooksDir();
    if (!makeFolders(root)) return core::jsonError(res, 500, "could not read notebooks");
    Result<Tree> tree = readTree(root);
    if (!tree) return core::jsonError(res, 500, "could not read notebooks dir");
    core::writeJson(res, encodeTree(*tree) + "\n");
}

}  // namespace store
