// A build without PDF support: PDFs are neither read nor written.
#include "pdf/book.h"
#include "pdf/text.h"

namespace pdf {

Result<std::vector<std::string>> pageTexts(std::string_view) {
    return makeError(501, "PDF support is not available in this build");
}

Result<std::unique_ptr<Book>> Book::create() {
    return makeError(501, "PDF export is not available in this build");
}

}  // namespace pdf
