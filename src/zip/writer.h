// Writing a zip archive with one DEFLATE entry, in memory.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zipfile {

// The bytes of a zip archive holding `content` under `name`, compressed with DEFLATE at
// `level` (0 to 12).
Result<std::string> singleEntry(std::string_view name, std::string_view content, int level);

}  // namespace zipfile
