// The desktop revision-store form: header, transaction log, file node lists, file data
// store, object spaces and their revisions.
#pragma once

#include "onenote/store.h"

namespace onenote {

// Reads a file in the desktop form; its property sets take their blocks from `blocks`.
Result<Store> parseDesktop(Span data, std::shared_ptr<Memory> blocks = nullptr);

}  // namespace onenote
