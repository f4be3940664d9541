#include "store/tree.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/app_folders.h"
#include "json/writer.h"
#include "store/folder_cache.h"
#include "store/folder_entries.h"
#include "store/paths.h"

namespace store {
namespace {

using platform::FolderHandle;

// The shape of the answer, shared by the records and the kept folder views.
void writeFile(json::Writer& out, std::string_view name, bool placeholder,
               const std::vector<ConflictMark>& conflicts) {
    out.beginObject().field("name", name);
    if (placeholder) out.key("placeholder").value(true);
    bool listed = false;
    for (const ConflictMark& mark : conflicts) {
        if (mark.page != name) continue;
        if (!listed) out.key("conflicts").beginArray();
        listed = true;
        out.beginObject()
            .field("file", mark.file)
            .field("engine", engineKey(mark.engine))
            .field("why", mark.why);
        out.endObject();
    }
    if (listed) out.endArray();
    out.endObject();
}

void writeSection(json::Writer& out, std::string_view name, const CachedFolder& section) {
    out.beginObject().field("name", name).key("files").beginArray();
    for (const std::string& file : section.names)
        writeFile(out, file, std::ranges::binary_search(section.placeholders, file), section.conflicts);
    out.endArray().endObject();
}

void writeSection(json::Writer& out, const Section& section) {
    out.beginObject().field("name", section.name).key("files").beginArray();
    for (const FileEntry& file : section.files) writeFile(out, file.name, file.placeholder, file.conflicts);
    out.endArray().endObject();
}

void beginNotebook(json::Writer& out, std::string_view name) {
    out.beginObject().field("name", name).key("sections").beginArray();
}

void endNotebook(json::Writer& out) {
    out.endArray().endObject();
}

// A notebook as last read: its folder's view (the section names) and one view per section.
struct NotebookNode {
    CachedFolder folder;
    std::vector<CachedFolder> sections;  // in the order of folder.names
    std::string answer;                  // the notebook's object in the tree answer
};

// Every tree request walks the same store: one memory for the process. The lock makes a
// walk and the answer it leaves one step.
struct TreeMemory {
    std::mutex mutex;
    std::filesystem::path root;
    CachedFolder store;
    std::vector<NotebookNode> notebooks;  // in the order of store.names
    std::shared_ptr<const std::string> answer;
};

TreeMemory& treeMemory() {
    static TreeMemory memory;
    return memory;
}

// The nodes for the names `after` of a folder read again: a name it had before keeps its
// node (`before` and `nodes` side by side), a new name starts empty.
template <class Node>
std::vector<Node> carryOver(const NameList& before, std::vector<Node>& nodes, const NameList& after) {
    std::unordered_map<std::string_view, std::size_t> known;
    for (std::size_t i = 0; i < before.size() && i < nodes.size(); ++i) known.emplace(before[i], i);
    std::vector<Node> kept(after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (auto found = known.find(after[i]); found != known.end())
            kept[i] = std::move(nodes[found->second]);
    }
    return kept;
}

std::string encodeNotebook(std::string_view name, const NotebookNode& node) {
    std::size_t bytes = name.size() + 32;
    for (std::size_t i = 0; i < node.sections.size(); ++i) {
        bytes += node.folder.names[i].size() + 32;
        for (const std::string& file : node.sections[i].names) bytes += file.size() + 12;
    }
    json::Writer out({}, bytes);
    beginNotebook(out, name);
    for (std::size_t i = 0; i < node.sections.size(); ++i) {
        if (node.sections[i].readable) writeSection(out, node.folder.names[i], node.sections[i]);
    }
    endNotebook(out);
    return std::move(out).str();
}

// Reviews the conflict copies of a section just read: folds those it can, and takes those
// left out of the names, as marks at their pages.
void reviewCopies(CachedFolder& section, const FolderHandle& notebook, std::string_view name,
                  const std::filesystem::path& folder) {
    if (!mayHoldCopies(section.names)) return;
    SectionReview review = reviewSection(folder);
    if (review.changed) {
        section.trusted = false;  // the folded copies went: read the folder as it is now
        if (refreshFolder(section, notebook, name, FolderShows::storeFiles) == Refresh::unreadable) return;
    }
    std::erase_if(section.names, [&](const std::string& file) {
        return std::ranges::any_of(review.left, [&](const ConflictMark& mark) {
            return mark.file == file && std::ranges::find(section.names, mark.page) != section.names.end();
        });
    });
    section.conflicts = std::move(review.left);
    // A copy still arriving shows as neither page nor mark until a later listing folds it.
    if (!review.arriving.empty()) {
        section.trusted = false;
        std::erase_if(section.names, [&](const std::string& file) {
            return std::ranges::find(review.arriving, file) != review.arriving.end();
        });
    }
}

// Brings a notebook up to date; true when its part of the answer changed.
bool refreshNotebook(NotebookNode& node, const FolderHandle& store, std::string_view name,
                     const std::filesystem::path& path) {
    Result<FolderHandle> folder = store.openFolder(name);
    NameList before = node.folder.names;
    Refresh refreshed =
        folder ? refreshFolder(node.folder, *folder, FolderShows::subfolders) : Refresh::unreadable;
    if (refreshed == Refresh::unreadable) {
        node = {};
        return true;
    }
    bool changed = refreshed == Refresh::read;
    if (changed) node.sections = carryOver(before, node.sections, node.folder.names);
    for (std::size_t i = 0; i < node.sections.size(); ++i) {
        const std::string& section = node.folder.names[i];
        Refresh read = refreshFolder(node.sections[i], *folder, section, FolderShows::storeFiles);
        if (read == Refresh::read) reviewCopies(node.sections[i], *folder, section, path / fromUtf8(section));
        changed |= read != Refresh::unchanged;
    }
    if (changed) node.answer = encodeNotebook(name, node);
    return changed;
}

// Brings every notebook up to date, on two threads: the folders are independent, and each
// thread takes the next notebook not yet taken. True when any part of the answer changed.
bool refreshNotebooks(TreeMemory& memory, const FolderHandle& store) {
    const std::size_t count = memory.notebooks.size();
    std::vector<char> changed(count);
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        for (std::size_t i; (i = next++) < count;)
            changed[i] = refreshNotebook(memory.notebooks[i], store, memory.store.names[i],
                                         memory.root / fromUtf8(memory.store.names[i]));
    };
    if (count > 1) {
        std::exception_ptr failure;
        {
            std::jthread helper([&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            work();
        }
        if (failure) std::rethrow_exception(failure);
    } else {
        work();
    }
    return std::ranges::any_of(changed, [](char c) { return c != 0; });
}

// Brings the memory up to date with the store at `root`; true when the answer changed.
Result<bool> refreshTree(TreeMemory& memory, const std::filesystem::path& root) {
    if (memory.root != root) {
        memory.store = {};
        memory.notebooks.clear();
        memory.answer.reset();
        memory.root = root;
    }
    FolderHandle store = TRY(FolderHandle::open(root));
    NameList before = memory.store.names;
    Refresh refreshed = refreshFolder(memory.store, store, FolderShows::subfolders);
    if (refreshed == Refresh::unreadable) return makeError("cannot list the store folder");
    if (refreshed == Refresh::read)
        memory.notebooks = carryOver(before, memory.notebooks, memory.store.names);
    bool changed = refreshNotebooks(memory, store);
    return changed || refreshed == Refresh::read || !memory.answer;
}

std::string encodeAnswer(const TreeMemory& memory) {
    std::size_t bytes = 32;
    for (const NotebookNode& notebook : memory.notebooks) bytes += notebook.answer.size() + 1;
    json::Writer out({}, bytes);
    out.beginObject().key("notebooks").beginArray();
    for (const NotebookNode& notebook : memory.notebooks) {
        if (notebook.folder.readable) out.raw(notebook.answer);
    }
    out.endArray().endObject();
    return std::move(out).str();
}

Tree recordsOf(const TreeMemory& memory) {
    Tree tree;
    for (std::size_t i = 0; i < memory.notebooks.size(); ++i) {
        const NotebookNode& node = memory.notebooks[i];
        if (!node.folder.readable) continue;
        Notebook notebook{memory.store.names[i], {}};
        for (std::size_t j = 0; j < node.sections.size(); ++j) {
            if (!node.sections[j].readable) continue;
            Section section{node.folder.names[j], {}};
            const CachedFolder& files = node.sections[j];
            for (const std::string& file : files.names) {
                FileEntry entry{file, std::ranges::binary_search(files.placeholders, file), {}};
                for (const ConflictMark& mark : files.conflicts)
                    if (mark.page == file) entry.conflicts.push_back(mark);
                section.files.push_back(std::move(entry));
            }
            notebook.sections.push_back(std::move(section));
        }
        tree.notebooks.push_back(std::move(notebook));
    }
    return tree;
}

}  // namespace

Result<Tree> readTree(const std::filesystem::path& root) {
    TreeMemory& memory = treeMemory();
    std::lock_guard lock(memory.mutex);
    TRY(refreshTree(memory, root));
    return recordsOf(memory);
}

Result<std::shared_ptr<const std::string>> treeAnswer(const std::filesystem::path& root) {
    TreeMemory& memory = treeMemory();
    std::lock_guard lock(memory.mutex);
    if (TRY(refreshTree(memory, root)))
        memory.answer = std::make_shared<const std::string>(encodeAnswer(memory));
    return memory.answer;
}

std::string encodeTree(const Tree& tree) {
    json::Writer out;
    out.beginObject().key("notebooks").beginArray();
    for (const Notebook& notebook : tree.notebooks) {
        beginNotebook(out, notebook.name);
        for (const Section& section : notebook.sections) writeSection(out, section);
        endNotebook(out);
    }
    out.endArray().endObject();
    return std::move(out).str();
}

}  // namespace store
