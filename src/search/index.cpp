// The index follows the store by folder modification times: every save replaces its file
// by a rename, which changes the section folder's time, and creating, renaming or deleting
// entries changes their parent's. A refresh therefore looks at the times of the store's
// folders only, and lists and re-reads just the folders whose time moved; within such a
// folder only the files whose version (size, time, inode) changed are read again. A file
// changed in place by another program, without touching its folder, shows once its folder
// changes next. The files to look at are gathered first, then looked at and read on all
// cores.
#include "search/index.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <tuple>

#include "base/parallel.h"
#include "base/text.h"
#include "core/app_folders.h"
#include "pagefile/arrival.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "search/fold.h"
#include "search/index_file.h"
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
// How long after a change the index file is saved.
constexpr auto kSaveDelay = std::chrono::seconds(5);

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

// Keeps the entries of `states` that `names` holds and adds the new ones; true when any
// came or went.
template <class State>
bool keepOnly(std::map<std::string, State>& states, const store::NameList& names) {
    std::map<std::string, State> kept;
    std::size_t known = 0;
    for (const std::string& name : names) {
        auto it = states.find(name);
        if (it != states.end()) ++known;
        kept.emplace(name, it == states.end() ? State{} : std::move(it->second));
    }
    const bool changed = known != states.size() || kept.size() != known;
    states = std::move(kept);
    return changed;
}

StoreIndex::PageState emptyState(const std::string& notebook, const std::string& section,
                                 const std::string& file) {
    StoreIndex::PageState state{{}, {notebook, section, file, {}, {}, {}, {}, {}}, {}};
    state.page.setTitle(titleOf(file));
    return state;
}

bool isPdf(std::string_view file) {
    return base::lowerAscii(file).ends_with(".pdf");
}

// One function per kind of file the search reads: each fills in the texts of an item
// that holds its title already. A damaged or unreadable file keeps its title and
// contributes no text; false while a sync engine is still writing the file.
bool readPageFile(const fs::path& path, StoreIndex::PageState& state) {
    Result<std::string> bytes = pagefile::readArrivedPageFile(path);
    if (!bytes && bytes.error().status == pagefile::kStillArriving) return false;
    if (!bytes) return true;
    Result<PageText> text = readPageText(*bytes);
    if (!text) return true;
    state.page.texts.reserve(text->boxes.size());
    for (TextBox& box : text->boxes) state.page.addText(box.element, std::move(box.text));
    state.todos = std::move(text->todos);
    return true;
}

// A PDF: its own text and its notes', each on its PDF page.
bool readPdfFile(const fs::path& path, StoreIndex::PageState& state) {
    addPdfText(state.page, path);
    return true;
}

// The item's state; nothing while its file is still arriving.
std::optional<StoreIndex::PageState> readItem(const fs::path& path, const std::string& notebook,
                                              const std::string& section, const std::string& file) {
    StoreIndex::PageState state = emptyState(notebook, section, file);
    if (!(isPdf(file) ? readPdfFile(path, state) : readPageFile(path, state))) return std::nullopt;
    return state;
}

// The version of an item's file(s) that its state was read from.
std::string itemVersion(const fs::path& path, const std::string& file) {
    if (isPdf(file)) return pdfVersion(path);
    std::optional<store::FileVersion> version = store::fileVersion(path);
    return version ? version->tag : std::string();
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

// Lists the section's folder when its time moved, and gives its files to look at.
void StoreIndex::refreshSection(SectionWork& work) {
    if (!folderChanged(work.folder, work.state->stamp)) return;
    Result<store::Listing> listing = store::listFolder(work.folder);
    store::NameList files;
    if (listing) {
        for (std::string& file : listing->others)
            // A PDF's notes are searched with the PDF, not as a page of their own.
            if (store::isAllowedExtension(file) && !store::isPdfNotesName(file))
                files.push_back(std::move(file));
    }
    work.changed = keepOnly(work.state->pages, files);
    for (auto& [file, page] : work.state->pages)
        work.pending.push_back(
            {work.folder / store::fromUtf8(file), work.notebook, work.name, &file, &page, work.state});
}

void StoreIndex::refreshNotebook(const fs::path& folder, const std::string& name, NotebookState& state) {
    if (folderChanged(folder, state.stamp)) changed_ |= keepOnly(state.sections, visibleFolders(folder));
    for (auto& [section, sectionState] : state.sections)
        sections_.push_back({folder / store::fromUtf8(section), &name, &section, &sectionState, {}, false});
}

// The store's folder and its notebooks' are looked at here; the sections' folders, and
// then their files, on all cores. The entries of the maps stay where they are meanwhile.
void StoreIndex::refresh(const fs::path& root) {
    if (root != root_) {
        root_ = root;
        rootStamp_ = {};
        notebooks_.clear();
        load();
    }
    changed_ = false;
    if (folderChanged(root, rootStamp_)) changed_ |= keepOnly(notebooks_, visibleFolders(root));
    for (auto& [name, state] : notebooks_) refreshNotebook(root / store::fromUtf8(name), name, state);
    base::parallelFor(sections_.size(), [&](std::size_t i) { refreshSection(sections_[i]); });
    std::vector<Pending> pending;
    for (SectionWork& work : sections_) {
        changed_ |= work.changed;
        pending.insert(pending.end(), std::make_move_iterator(work.pending.begin()),
                       std::make_move_iterator(work.pending.end()));
    }
    sections_.clear();
    std::atomic<std::size_t> reads{0};
    std::vector<char> arriving(pending.size(), 0);
    base::parallelFor(pending.size(), [&](std::size_t i) {
        const Pending& item = pending[i];
        std::string tag = itemVersion(item.path, *item.file);
        if (!item.state->version.empty() && item.state->version == tag) return;
        std::optional<PageState> read = readItem(item.path, *item.notebook, *item.section, *item.file);
        ++reads;
        if (!read) {
            arriving[i] = 1;
            return;
        }
        *item.state = std::move(*read);
        item.state->version = std::move(tag);
    });
    // A page still arriving is left for a later search, which looks at its section again.
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (arriving[i]) pending[i].sectionState->stamp.recheck = true;
    reads_ = reads;
    if (reads_ > 0 || changed_) requestSave();
}

// Takes the pages of the index file of the store, if it has one that is whole and was
// made for this store; their folders are listed at the next refresh as new ones are, and
// only the files whose version differs from the one kept are read.
void StoreIndex::load() {
    file_ = indexFile_ ? indexFile_() : fs::path();
    if (file_.empty()) return;
    Result<platform::MappedFile> mapped = platform::MappedFile::open(file_);
    if (!mapped) return;
    Result<IndexRecords> records = indexRecords(mapped->bytes());
    if (!records || records->root != store::toUtf8(root_)) return;
    std::vector<Result<SavedPage>> pages(records->pages.size());
    base::parallelFor(pages.size(), [&](std::size_t i) { pages[i] = decodePage(records->pages[i]); });
    // Every page once, in the maps' order, or the file is not taken.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i]) return;
        if (i > 0 && std::tie(pages[i - 1]->notebook, pages[i - 1]->section, pages[i - 1]->file) >=
                         std::tie(pages[i]->notebook, pages[i]->section, pages[i]->file))
            return;
    }
    // Each entry goes in at the end.
    std::vector<PageState*> states(pages.size());
    NotebookState* notebook = nullptr;
    SectionState* section = nullptr;
    const std::string *notebookName = nullptr, *sectionName = nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const SavedPage& page = *pages[i];
        if (!notebookName || *notebookName != page.notebook) {
            auto at = notebooks_.try_emplace(notebooks_.end(), page.notebook);
            notebook = &at->second, notebookName = &at->first, sectionName = nullptr;
        }
        if (!sectionName || *sectionName != page.section) {
            auto at = notebook->sections.try_emplace(notebook->sections.end(), page.section);
            section = &at->second, sectionName = &at->first;
        }
        states[i] = &section->pages.try_emplace(section->pages.end(), page.file)->second;
    }
    base::parallelFor(pages.size(), [&](std::size_t i) {
        SavedPage& page = *pages[i];
        PageState& state = *states[i];
        state = emptyState(page.notebook, page.section, page.file);
        state.version = std::move(page.version);
        state.page.texts.reserve(page.texts.size());
        for (TextBox& box : page.texts) state.page.addText(box.element, std::move(box.text));
        state.todos = std::move(page.todos);
    });
}

std::string StoreIndex::encode() const {
    IndexEncoder out(store::toUtf8(root_));
    for (const auto& [notebookName, notebook] : notebooks_)
        for (const auto& [sectionName, section] : notebook.sections)
            for (const auto& [file, page] : section.pages)
                if (!isPdf(file))  // read again after a restart: the file keeps no PDF pages
                    out.page(notebookName, sectionName, file, page.version, page.page.texts, page.todos);
    return std::move(out).finish();
}

void StoreIndex::requestSave() {
    if (file_.empty()) return;
    std::lock_guard hold(saveLock_);
    ++saveAsked_;
    if (!saver_.joinable()) saver_ = std::thread([this] { saveLoop(); });
    saveWanted_.notify_all();
}

// Saves the index a while after a change asks for it, so that the changes of a spell of
// editing are saved together (sooner when waited for). The content is taken under the
// index's lock, and written (atomically: the file is whole, old or new, at every moment)
// without it, so searches wait only for the copy.
void StoreIndex::saveLoop() {
    std::unique_lock hold(saveLock_);
    for (;;) {
        saveWanted_.wait(hold, [&] { return stopping_ || saveAsked_ != saveMade_; });
        if (saveAsked_ == saveMade_) return;  // stopping, nothing left to save
        saveWanted_.wait_for(hold, kSaveDelay, [&] { return hurry_ || stopping_; });
        hurry_ = false;
        const std::uint64_t asked = saveAsked_;
        hold.unlock();
        std::string content;
        fs::path file;
        {
            std::lock_guard index(lock_);
            content = encode();
            file = file_;
        }
        // Best effort: without the file, the next start reads every page.
        (void)platform::writeFileAtomic(file, content);
        hold.lock();
        saveMade_ = asked;
        saveDone_.notify_all();
    }
}

void StoreIndex::waitForSave() {
    std::unique_lock hold(saveLock_);
    if (saveAsked_ == saveMade_) return;
    hurry_ = true;
    saveWanted_.notify_all();
    saveDone_.wait(hold, [&] { return saveAsked_ == saveMade_; });
}

StoreIndex::StoreIndex(std::function<fs::path()> indexFile) : indexFile_(std::move(indexFile)) {}

StoreIndex::~StoreIndex() {
    if (saver_.joinable()) {
        waitForSave();
        {
            std::lock_guard hold(saveLock_);
            stopping_ = true;
        }
        saveWanted_.notify_all();
        saver_.join();
    }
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
    static StoreIndex index([] { return core::appFilesDir() / "Search index"; });
    return index;
}

}  // namespace search
