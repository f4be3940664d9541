// A PDF written page by page: pages of notebooks with their sheets drawn as vectors (ink
// as paths, text boxes as real text, pictures), PDFs with their notes drawn over them, and
// pages that say what could not be included.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pdf {

class Book {
  public:
    // A new, empty book; fails with 501 "PDF export is not available in this build" in a
    // build without PDF support.
    static Result<std::unique_ptr<Book>> create();
    virtual ~Book() = default;

    // Each sheet of the page document (JSON) as one PDF page, bookmarked as `title`.
    virtual void addPage(std::string_view document, std::string_view title) = 0;
    // Each page of the PDF in `pdfBytes`, drawn as vectors, with sheet i of the notes page
    // document (JSON; empty for none) drawn over page i. A PDF that cannot be read (damaged,
    // encrypted) becomes one page saying so, naming it by `title` (its file name).
    virtual void addAnnotatedPdf(std::string_view pdfBytes, std::string_view notesDocument,
                                 std::string_view title) = 0;
    // One page holding `message`, bookmarked as `title`.
    virtual void addNotice(std::string_view message, std::string_view title) = 0;
    // The PDF's bytes; the book takes no more pages after it.
    virtual Result<std::string> finish() = 0;
};

}  // namespace pdf
