// Writing a zip archive with one DEFLATE entry, in memory.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace onenote_import {

// The bytes of a zip archive holding `content` under `name`, compressed with DEFLATE.
Result<std::string> zipSingleEntry(std::string_view name, std::string_view content, int level);

}  // namespace onenote_import
