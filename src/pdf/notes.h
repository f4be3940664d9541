// Where the ink and typed notes written on a PDF are kept: a page file beside it.
#pragma once

#include <filesystem>

namespace pdf {

// The notes page file of the PDF at `pdfPath`: ".NAME.notes.jotwick" beside "NAME.pdf",
// hidden by its dot. Sheet i of its "strokesByPage" is drawn over page i of the PDF.
std::filesystem::path notesFileFor(const std::filesystem::path& pdfPath);

// Whether a file name of a section is the notes of a PDF rather than a page of its own.
bool isNotesFile(const std::filesystem::path& name);

}  // namespace pdf
