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

// True when no folder of the tree below `root` changed since the cache read it.
bool treeUnchanged(const FolderCache& cache, const std::filesystem::path& root) {
    const FolderView* top = cache.unchangedView(root);
    if (!top) return false;
    for (const std::string& notebookName : top->folders) {
        std::filesystem::path notebookFolder = root / fromUtf8(notebookName);
        const FolderView* notebook = cache.unchangedView(notebookFolder);
        if (!notebook) return false;
        for (const std::string& sectionName : notebook->folders) {
            if (!cache.unchangedView(notebookFolder / fromUtf8(sectionName))) return false;
        }
    }
    return true;
}

Result<Tree> walkTree(FolderCache& cache, const std::filesystem::path& root) {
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

// One cache for the process: every tree request walks the same store. The lock makes a
// walk, its sweep and the remembered answer one step.
struct TreeMemory {
    std::mutex mutex;
    FolderCache cache;
    std::filesystem::path root;
    std::string answer;
};

TreeMemory& treeMemory() {
    static TreeMemory memory;
    return memory;
}

}  // namespace

Result<Tree> readTree(const std::filesystem::path& root) {
    TreeMemory& memory = treeMemory();
    std::lock_guard lock(memory.mutex);
    return walkTree(memory.cache, root);
}

Result<std::string> treeAnswer(const std::filesystem::path& root) {
    TreeMemory& memory = treeMemory();
    std::lock_guard lock(memory.mutex);
    if (!memory.answer.empty() && memory.root == root && treeUnchanged(memory.cache, root))
        return memory.answer;
    Result<Tree> tree = walkTree(memory.cache, root);
    if (!tree) return std::unexpected(tree.error());
    memory.root = root;
    memory.answer = encodeTree(*tree);
    return memory.answer;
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
    Result<std::string> answer = treeAnswer(root);
    if (!answer) return core::jsonError(res, 500, "could not read notebooks dir");
    core::writeJson(res, *answer + "\n");
}

}  // namespace store
