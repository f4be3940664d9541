#include "pagefile/read.h"

#include "pagefile/format.h"
#include "zip/reader.h"

namespace pagefile {
namespace {

std::unexpected<Error> pageFileError(const Error& error) {
    return makeError("page file: " + error.message);
}

}  // namespace

Result<std::string> readDocument(std::string_view fileBytes) {
    Result<std::optional<zipfile::Entry>> entry = zipfile::findEntry(fileBytes, kEntryName);
    if (!entry) return pageFileError(entry.error());
    if (!*entry) return makeError("page file: no strokes.json");
    Result<std::string> document = zipfile::readEntry(fileBytes, **entry, kMaxDocument);
    if (!document) return pageFileError(document.error());
    return document;
}

}  // namespace pagefile
