// The desktop revision-store form: header, transaction log, file node lists, file data
// store, object spaces and their revisions.
#pragma once

#include "onenote/store.h"

namespace onenote {

// Reads a file in the desktop form.
Result<Store> parseDesktop(Span data);

}  // namespace onenote
