/*
 * Turns PDF bytes into an owned poppler document and keeps the one mutex; openDocument does not
 * take it, so callers must already hold it.
 */
#include "pdf/poppler.h"

#include <string>

namespace pdf {

std::mutex& popplerLock() {
    static std::mutex lock;
    return lock;
}

Result<DocumentPtr> openDocument(std::string_view bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);  // the document keeps its own reference
    if (!document) {
        std::string reason = error ? error->message : "not a PDF";
        // Freed only after `reason` has copied the message, which belongs to the error.
        if (error) g_error_free(error);
        return makeError(reason);
    }
    return DocumentPtr(document);
}

}  // namespace pdf
