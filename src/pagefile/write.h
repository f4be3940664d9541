// Writing a page file around its document.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "pagefile/format.h"

namespace pagefile {

// The bytes of a page file holding `document`, compressed at `level`. The same document
// always gives the same bytes.
Result<std::string> writeDocument(std::string_view document, int level = kLevel);

}  // namespace pagefile
