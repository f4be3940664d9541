// The tree answer: every notebook with its sections and their files, in display order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace store {

struct FileEntry {
    std::string name;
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

// Builds the tree of the store at `root` from folder listings alone. Fails only when
// `root` itself cannot be listed; a notebook or section that cannot be listed is left
// out. Folders unchanged since an earlier call are not read again (see FolderCache).
Result<Tree> readTree(const std::filesystem::path& root);

// The tree answer, `readTree` as compact JSON (no line end); the answer of the previous
// call again when no folder of the store changed since.
Result<std::string> treeAnswer(const std::filesystem::path& root);

// The tree as compact JSON (no line end).
std::string encodeTree(const Tree& tree);

}  // namespace store
