// A page as a small HTML document of its own, for reading outside the program.
#pragma once

#include <string>
#include <string_view>

#include "pagefile/content.h"

namespace notebook_export {

// The page as a complete HTML document titled `title`. Pictures and attached files are
// linked in the folder that pageAssets names; ink is left out, with a note saying so.
std::string renderHtml(const pagefile::Page& page, std::string_view title);

// `text` with the characters that HTML gives a meaning (& < > " ') written as references,
// for text and attribute values alike.
std::string escapeHtml(std::string_view text);

}  // namespace notebook_export
