// The OneDrive form of OneNote files: an FSSHTTPB data element package behind a short file
// header, read into the same Store that a desktop file gives.
#pragma once

#include "onenote/store.h"

namespace onenote {

// Reads the whole package, from its own header on; its property sets take their blocks from
// `blocks`.
Result<Store> parseFSSHTTPB(Span data, std::shared_ptr<Memory> blocks = nullptr);

}  // namespace onenote
