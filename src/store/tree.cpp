#include "store/tree.h"

#include <mutex>

#include "core/api.h"
#include "core/folders.h"
#include "json/writer.h"
#include "store/folder_cache.h"
#include "store/folders.h"
#include "store/handlers.h"
#include "store/paths.h"

namespace store {
namespace {

std::optional<Section> readSection(FolderCache& cache, const std::filesystem::path& folder,
                                   std::string name) {
    Result<FolderView> view = cache.view(folder);
    if (!view) return std::nullopt;
    Section section{std::move(name), {}};
    for (std::string& file : view->files) section.files.push_back({std::move(file)});
    return section;
}

std::optional<Notebook> readNotebook(FolderCache& cache, const std::filesystem::path& folder,
                                     std::string name) {
    Result<FolderView> view = cache.view(folder);
    if (!view) return std::nullopt;
    Notebook notebook{std::move(name), {}};
    for (std::string& sectionName : view->folders) {
        std::filesystem::path sectionFolder = folder / fromUtf8(sectionName);
        if (auto section = readSection(cache, sectionFolder, std::move(sectionName))) {
            notebook.sections.push_back(std::move(*section));
        }
    }
    return notebook;
}

}  // namespace

Result<Tree> readTree(const std::filesystem::path& root) {
    // One cache for the process: every tree request walks the same store, and the lock
    // makes a walk and its sweep one step.
    static std::mutex mutex;
    static FolderCache cache;
    std::lock_guard lock(mutex);
    Result<FolderView> view = cache.view(root);
    if (!view) return std::unexpected(view.error());
    Tree tree;
    for (std::string& name : view->folders) {
        std::filesystem::path folder = root / fromUtf8(name);
        if (auto notebook = readNotebook(cache, folder, std::move(name)))
            tree.notebooks.push_back(std::move(*notebook));
    }
    cache.sweep();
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
