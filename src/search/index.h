// The search index: every page and PDF of the store with its title and the texts of its
// text boxes, kept in memory and brought up to date before each search. The program's
// index is also kept on disk (search/index_file.h), so that after a restart only the
// pages that changed are read again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/match.h"
#include "search/page_text.h"

namespace search {

// An open to-do of the store: the page it is on and its text.
struct OpenTodo {
    std::string notebook, section, file, title;
    Todo todo;
};

class StoreIndex {
  public:
    // An index kept in memory only, or also in the file that `indexFile` names when the
    // index meets a store (the file is saved again, in the background, after changes).
    explicit StoreIndex(std::function<std::filesystem::path()> indexFile = {});
    ~StoreIndex();
    StoreIndex(const StoreIndex&) = delete;
    StoreIndex& operator=(const StoreIndex&) = delete;

    // Brings the index up to date with the store at `root`, then gives the best hits for
    // the (folded) words, best first, at most `limit`.
    std::vector<Hit> search(const std::filesystem::path& root, const Query& query, std::size_t limit);

    // Brings the index up to date, then gives the open to-dos of every page, in the order
    // the store's tree shows its notebooks, sections and files.
    std::vector<OpenTodo> openTodos(const std::filesystem::path& root);

    // The number of page files read by the last search (the rest came from memory or
    // from the index file).
    std::size_t lastReads() const;

    // Waits until the index file holds every change made so far (tests, before their
    // folders go).
    void waitForSave();

    // A folder's modification time as last seen; `recheck` when that time was so recent
    // that a later change within the same clock tick could leave it unchanged.
    struct Stamp {
        std::filesystem::file_time_type time{};
        bool known = false;
        bool recheck = false;
    };
    struct PageState {
        std::string version;
        IndexedPage page;
        std::vector<Todo> todos;
    };
    struct SectionState {
        Stamp stamp;
        std::map<std::string, PageState> pages;
    };
    struct NotebookState {
        Stamp stamp;
        std::map<std::string, SectionState> sections;
    };

  private:
    // A file of a changed folder, to be looked at (and read when its version moved).
    struct Pending {
        std::filesystem::path path;
        const std::string *notebook, *section, *file;
        PageState* state;
        SectionState* sectionState;  // looked at again by a later search while the file arrives
    };

    const PageState* pageAt(const std::string& notebook, const std::string& section,
                            const std::string& file) const;
    void refresh(const std::filesystem::path& root);
    void refreshNotebook(const std::filesystem::path& folder, const std::string& name, NotebookState& state);
    // A section folder to look at, and what looking found.
    struct SectionWork {
        std::filesystem::path folder;
        const std::string *notebook, *name;
        SectionState* state;
        std::vector<Pending> pending;
        bool changed;
    };
    static void refreshSection(SectionWork& work);
    void load();
    void requestSave();
    void saveLoop();
    std::string encode() const;

    mutable std::mutex lock_;
    std::filesystem::path root_;
    Stamp rootStamp_;
    std::map<std::string, NotebookState> notebooks_;
    std::size_t reads_ = 0;
    bool changed_ = false;               // during a refresh: whether anything came or went
    std::vector<SectionWork> sections_;  // during a refresh: the sections to look at

    // The index file, and the thread that saves it.
    std::function<std::filesystem::path()> indexFile_;
    std::filesystem::path file_;  // the file of the current store; empty: none
    std::mutex saveLock_;
    std::condition_variable saveWanted_, saveDone_;
    std::uint64_t saveAsked_ = 0, saveMade_ = 0;
    bool hurry_ = false;     // a save is waited for: no delay
    bool stopping_ = false;  // the index goes: the saver ends once nothing is left to save
    std::thread saver_;
};

// The index of the program's store, kept in "App Files/Search index".
StoreIndex& storeIndex();

}  // namespace search
