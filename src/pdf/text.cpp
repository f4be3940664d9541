/*
 * Collects each page's text through poppler, holding the shared lock for the whole read.
 */
#include "pdf/text.h"

#include "pdf/poppler.h"

namespace pdf {

Result<std::vector<std::string>> pageTexts(std::string_view bytes) {
    std::lock_guard guard(popplerLock());
    // Declared after the guard, so the document is released while the lock is still held.
    const DocumentPtr document = TRY(openDocument(bytes));
    std::vector<std::string> texts;
    const int pages = poppler_document_get_n_pages(document.get());
    for (int i = 0; i < pages; ++i) {
        const PagePtr page(poppler_document_get_page(document.get(), i));
        char* text = page ? poppler_page_get_text(page.get()) : nullptr;
        // A page that gives no text still adds an empty string, keeping index i on page i.
        texts.emplace_back(text ? text : "");
        g_free(text);
    }
    return texts;
}

}  // namespace pdf
