// Reading a page file's document.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pagefile {

// The document of a page file (its "strokes.json" entry); fails for a file that is not
// such an archive or whose entry cannot be read.
Result<std::string> readDocument(std::string_view fileBytes);

}  // namespace pagefile
