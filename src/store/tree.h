// The tree answer: every notebook with its sections and their files, in display order.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/conflicts.h"

namespace store {

struct FileEntry {
    std::string name;
    // Not on this computer yet (a cloud stand-in): opening it is the only read.
    bool placeholder = false;
    // The conflict copies left beside this page.
    std::vector<ConflictMark> conflicts;
};

struct Section {
    std::string name;
    std::vector<FileEntry> files;
};

struct Notebook {
    std::string name;
    std::vector<Section> sections;
};

struct Tree {
    std::vector<Notebook> notebooks;
};

// Builds the tree of the store at `root` from its folder listings and order files. The
// conflict copies of a section read again are reviewed (conflicts.h): those folded are gone,
// those left are marks at their pages, not pages of their own. Fails
// only when `root` itself cannot be listed; a notebook or section that cannot be listed is
// left out. Folders unchanged since an earlier call are not read again (folder_cache.h).
Result<Tree> readTree(const std::filesystem::path& root);

// The tree answer, `readTree` as compact JSON (no line end); the answer of the previous
// call again when no folder of the store changed since, and only the changed notebooks
// encoded again otherwise. Shared, not copied: it is large.
Result<std::shared_ptr<const std::string>> treeAnswer(const std::filesystem::path& root);

// The tree as compact JSON (no line end).
std::string encodeTree(const Tree& tree);

}  // namespace store
