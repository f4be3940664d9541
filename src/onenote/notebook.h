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
    // The unpacked bytes its pictures and files point into; none when they point into the
    // upload itself (a single section).
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct Notebook {
    std::string name;
    std::vector<NotebookSection> sections;
    std::vector<std::string> warnings;
};

// Takes an upload's sections one at a time, in notebook order.
class NotebookSink {
  public:
    virtual ~NotebookSink() = default;
    // The notebook's name, once, before its first section.
    virtual Status begin(const std::string& name) = 0;
    // One section; its bytes are released once the sink lets go of it. An error stops the
    // reading of further sections.
    virtual Status section(NotebookSection section) = 0;
};

// Reads an upload by its content and hands each section to `sink` as soon as it is read, so
// that only the sections the sink still holds are in memory: a package is unpacked one file
// at a time. fileName (as the client sent it) gives the notebook's name. Gives back the
// warnings about sections that could not be read. A damaged package is refused wherever the
// damage lies, also when it lies after sections already handed over; the package's error
// then wins over the sink's. A single section's pictures and files point into data, which
// must outlive the sink's use of them.
Result<std::vector<std::string>> ImportSections(std::string_view fileName, Span data, NotebookSink& sink);

// Reads a whole upload into memory, as ImportSections reads it.
Result<Notebook> Import(std::string_view fileName, Span data);

// The names a table of contents lists, in notebook order; empty for any other store.
std::vector<std::string> TOCEntries(const Store& store);

}  // namespace onenote
