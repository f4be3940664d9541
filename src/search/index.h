// The search index: every page and PDF of the store with its title and the texts of its
// text boxes, kept in memory and brought up to date before each search.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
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
    // Brings the index up to date with the store at `root`, then gives the best hits for
    // the (folded) words, best first, at most `limit`.
    std::vector<Hit> search(const std::filesystem::path& root, const Query& query, std::size_t limit);

    // Brings the index up to date, then gives the open to-dos of every page, in the order
    // the store's tree shows its notebooks, sections and files.
    std::vector<OpenTodo> openTodos(const std::filesystem::path& root);

    // The number of page files read by the last search (the rest came from memory).
    std::size_t lastReads() const;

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
    const PageState* pageAt(const std::string& notebook, const std::string& section,
                            const std::string& file) const;
    void refresh(const std::filesystem::path& root);
    void refreshNotebook(const std::filesystem::path& folder, const std::string& name, NotebookState& state);
    void refreshSection(const std::filesystem::path& folder, const std::string& notebook,
                        const std::string& name, SectionState& state);

    mutable std::mutex lock_;
    std::filesystem::path root_;
    Stamp rootStamp_;
    std::map<std::string, NotebookState> notebooks_;
    std::size_t reads_ = 0;
};

// The index of the program's store.
StoreIndex& storeIndex();

}  // namespace search
