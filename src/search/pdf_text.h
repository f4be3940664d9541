// What the search takes from a PDF: the text of each of its pages, and the typed notes on
// it (the text boxes of its notes page file, store/names.h pdfNotesPath), each known by its PDF page.
#pragma once

#include <filesystem>
#include <string>

#include "search/match.h"

namespace search {

// Adds the texts of the PDF at `path` to `page`, each with its PDF page (from 1). A PDF that
// cannot be read (damaged, encrypted, or a build without PDF support) adds none, and its
// notes still count.
void addPdfText(IndexedPage& page, const std::filesystem::path& path);

// The version of what addPdfText reads: the PDF's and its notes file's; "" when the PDF
// is not there.
std::string pdfVersion(const std::filesystem::path& path);

}  // namespace search
