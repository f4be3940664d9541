// The OneNote import job: an upload read into a new notebook (or new sections of an
// existing one) of the store, with page files, PDFs and order files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "onenote/notebook.h"

namespace onenote_import {

struct ImportSection {
    std::string name;
    std::vector<std::string> files;    // page files and PDFs in their order
    std::vector<std::string> parents;  // files with subpages, in section order
};

struct ImportResult {
    std::string notebook;
    std::vector<ImportSection> sections;
    int pages = 0;
    int strokes = 0;
    int images = 0;
    int files = 0;  // attached files: inside page files, and PDFs beside them
    std::vector<std::string> warnings;
    bool added = false;
    std::optional<std::string> firstSection;
    std::optional<std::string> firstFile;
};

// Runs the job on the upload's bytes; `target` names an existing notebook to add a
// single section to (may be empty).
Result<ImportResult> importOneNote(std::string_view fileName, onenote::Span data, std::string_view target);

// Writes a notebook already read; `package` tells whether the upload was a package
// (which always makes a new notebook).
Result<ImportResult> importNotebook(const onenote::Notebook& notebook, bool package, std::string_view target);

// The answer's JSON.
std::string resultJson(const ImportResult& result);

}  // namespace onenote_import
