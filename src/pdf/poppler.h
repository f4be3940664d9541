// Opening PDFs with poppler, one at a time in the program: its documents are read under
// one lock, as poppler's shared state is not made for threads.
#pragma once

#include <poppler.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "base/result.h"

namespace pdf {

struct DocumentFree {
    void operator()(PopplerDocument* document) const { g_object_unref(document); }
};
using DocumentPtr = std::unique_ptr<PopplerDocument, DocumentFree>;

struct PageFree {
    void operator()(PopplerPage* page) const { g_object_unref(page); }
};
using PagePtr = std::unique_ptr<PopplerPage, PageFree>;

// The lock that every use of poppler holds.
std::mutex& popplerLock();

// The PDF in `bytes`, copied; fails for a damaged or encrypted PDF, with poppler's reason.
Result<DocumentPtr> openDocument(std::string_view bytes);

}  // namespace pdf
