// The index follows the store by folder modification times: every save replaces its file
// by a rename, which changes the section folder's time, and creating, renaming or deleting
// entries changes their parent's. A refresh therefore looks at the times of the store's
// folders only, and lists and re-reads just the folders whose time moved; within such a
// folder only the files whose version (size, time, inode) changed are read again. A file
// changed in place by another program, without touching its folder, shows once its folder
// changes next.
#include "search/index.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "base/text.h"
#include "pagefile/arrival.h"
#include "platform/files.h"
#include "search/fold.h"
#include "search/pdf_text.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/paths.h"
#include "store/tree.h"
#include "store/version_tag.h"

namespace search {
namespace {

namespace fs = std::filesystem;

// A folder time this close to now is checked again at the next refresh.
constexpr auto kRacyWindow = std::chrono::seconds(2);

// True when the folder's time moved since `stamp` was taken (or it must be rechecked);
// `stamp` then holds the new time.
bool folderChanged(const fs::path& folder, StoreIndex::Stamp& stamp) {
    std::error_code ec;
    fs::file_time_type time = fs::last_write_time(folder, ec);
    if (ec) return true;
    bool changed = !stamp.known || stamp.recheck || time != stamp.time;
    stamp.time = time;
    stamp.known = true;
    stamp.recheck = fs::file_time_type::clock::now() - time < kRacyWindow;
    return changed;
}

store::NameList visibleFolders(const fs::path& folder) {
    Result<store::Listing> listing = store::listFolder(folder);
    store::NameList names;
    if (!listing) return names;
    for (std::string& name : listing->folders)
        if (!name.starts_with('.')) names.push_back(std::move(name));
    return names;
}

// Keeps the entries of `states` that `names` holds and adds the new ones.
template <class State>
void keepOnly(std::map<std::string, State>& states, const store::NameList& names) {
    std::map<std::string, State> kept;
    for (const std::string& name : names) {
        auto it = states.find(name);
        kept.emplace(name, it == states.end() ? State{} : std::move(it->second));
    }
    states = std::move(kept);
}

bool isPdf(std::string_view file) {
    return base::lowerAscii(file).ends_with(".pdf");
}

// The page's state; nothing while a sync engine is still writing it.
std::optional<StoreIndex::PageState> readPage(const fs::path& path, const std::string& notebook,
                                              const std::string& section, const std::string& file) {
    StoreIndex::PageState state{{}, {notebook, section, file, {}, {}, {}, {}, {}}, {}};
    state.page.setTitle(titleOf(file));
    if (isPdf(file)) {
        addPdfText(state.page, path);
        return state;
    }
    // A damaged or unreadable page keeps its title and contributes no text.
    Result<std::string> bytes = pagefile::readArrivedPageFile(path);
    if (!bytes && bytes.error().status == pagefile::kStillArriving) return std::nullopt;
    if (!bytes) return state;
    Result<PageText> text = readPageText(*bytes);
    if (!text) return state;
    for (TextBox& box : text->boxes) state.page.addText(box.element, std::move(box.text));
    state.todos = std::move(text->todos);
    return state;
}

struct Ranked {
    const IndexedPage* page;
    Match match;
};

bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.match.score != b.match.score) return a.match.score > b.match.score;
    const IndexedPage &x = *a.page, &y = *b.page;
    return std::tie(x.title, x.notebook, x.section, x.file) <
           std::tie(y.title, y.notebook, y.section, y.file);
}

}  // namespace

void StoreIndex::refreshSection(const fs::path& folder, const std::string& notebook, const std::string& name,
                                SectionState& state) {
    if (!folderChanged(folder, state.stamp)) return;
    Result<store::Listing> listing = store::listFolder(folder);
    store::NameList files;
    if (listing) {
        for (std::string& file : listing->others)
            // A PDF's notes are searched with the PDF, not as a page of their own.
            if (store::isAllowedExtension(file) && !store::isPdfNotesName(file))
                files.push_back(std::move(file));
    }
    keepOnly(state.pages, files);
    for (auto& [file, page] : state.pages) {
        fs::path path = folder / store::fromUtf8(file);
        std::string tag =
            isPdf(file) ? pdfVersion(path) : store::fileVersion(path).value_or(store::FileVersion{}).tag;
        if (!page.version.empty() && page.version == tag) continue;
        std::optional<PageState> read = readPage(path, notebook, name, file);
        ++reads_;
        if (!read) {
            // Left for a later search, which looks at this section again.
            state.stamp.recheck = true;
            continue;
        }
        page = std::move(*read);
        page.version = std::move(tag);
    }
}

void StoreIndex::refreshNotebook(const fs::path& folder, const std::string& name, NotebookState& state) {
    if (folderChanged(folder, state.stamp)) keepOnly(state.sections, visibleFolders(folder));
    for (auto& [section, sectionState] : state.sections)
        refreshSection(folder / store::fromUtf8(section), name, section, sectionState);
}

void StoreIndex::refresh(const fs::path& root) {
    if (root != root_) {
        root_ = root;
        rootStamp_ = {};
        notebooks_.clear();
    }
    reads_ = 0;
    if (folderChanged(root, rootStamp_)) keepOnly(notebooks_, visibleFolders(root));
    for (auto& [name, state] : notebooks_) refreshNotebook(root / store::fromUtf8(name), name, state);
}

std::vector<Hit> StoreIndex::search(const fs::path& root, const Query& query, std::size_t limit) {
    std::lock_guard guard(lock_);
    refresh(root);
    std::vector<Hit> hits;
    if (query.empty()) return hits;
    std::vector<Ranked> found;
    for (const auto& [notebookName, notebook] : notebooks_) {
        for (const auto& [sectionName, section] : notebook.sections) {
            for (const auto& [file, page] : section.pages) {
                if (std::optional<Match> match = matchPage(page.page, query))
                    found.push_back({&page.page, *match});
            }
        }
    }
    const std::size_t kept = std::min(limit, found.size());
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                      ranksBefore);
    for (std::size_t i = 0; i < kept; ++i) hits.push_back(describe(*found[i].page, found[i].match));
    return hits;
}

const StoreIndex::PageState* StoreIndex::pageAt(const std::string& notebook, const std::string& section,
                                                const std::string& file) const {
    auto n = notebooks_.find(notebook);
    if (n == notebooks_.end()) return nullptr;
    auto s = n->second.sections.find(section);
    if (s == n->second.sections.end()) return nullptr;
    auto p = s->second.pages.find(file);
    return p == s->second.pages.end() ? nullptr : &p->second;
}

std::vector<OpenTodo> StoreIndex::openTodos(const fs::path& root) {
    Result<store::Tree> tree = store::readTree(root);
    std::lock_guard guard(lock_);
    refresh(root);
    std::vector<OpenTodo> todos;
    if (!tree) return todos;
    for (const store::Notebook& notebook : tree->notebooks) {
        for (const store::Section& section : notebook.sections) {
            for (const store::FileEntry& file : section.files) {
                const PageState* page = pageAt(notebook.name, section.name, file.name);
                if (!page) continue;
                for (const Todo& todo : page->todos)
                    todos.push_back({notebook.name, section.name, file.name, page->page.title, todo});
            }
        }
    }
    return todos;
}

std::size_t StoreIndex::lastReads() const {
    std::lock_guard guard(lock_);
    return reads_;
}

StoreIndex& storeIndex() {
    static StoreIndex index;
    return index;
}

}  // namespace search
