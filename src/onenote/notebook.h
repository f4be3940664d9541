// Import, the reader's entry point for an upload: a notebook package, a zipped notebook
// folder, or a single section. Packages and folders are rebuilt into a notebook whose
// sections follow the tables of contents and sit in their section groups.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "onenote/model.h"

namespace onenote {

struct NotebookSection : Section {
    std::vector<std::string> groups;  // the section-group folders around it, outermost first
};

// Paths inside an upload ("/" between folders) to the files' bytes.
using FileSet = std::map<std::string, Span>;

struct Notebook {
    std::string name;
    std::vector<NotebookSection> sections;
    std::vector<std::string> warnings;
    // Unpacked bytes the sections' pictures and files point into.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> buffers;

    Status fromFolder(const FileSet& files);
    void walk(const FileSet& files, const std::string& dir, const std::vector<std::string>& groups,
              int level);
    void addSection(Span data, const std::string& name, const std::vector<std::string>& groups);
};

// Reads an upload by its content; fileName (as the client sent it) gives the notebook's
// name. A single section's pictures and files point into data, which must outlive the result.
Result<Notebook> Import(std::string_view fileName, Span data);

// The names a table of contents lists, in notebook order; empty for any other store.
std::vector<std::string> TOCEntries(const Store& store);

}  // namespace onenote
