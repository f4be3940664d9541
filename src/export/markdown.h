// A page as Markdown: CommonMark with the task lists and tables that GitHub adds to it.
#pragma once

#include <string>
#include <string_view>

#include "pagefile/content.h"

namespace notebook_export {

// The page as a Markdown document headed by `title`. Pictures and attached files are
// linked in the folder that pageAssets names; ink is left out, with a note saying so.
// Formatting that Markdown has no mark for (underline, sub- and superscript, highlight)
// is written as inline HTML; colours, fonts and alignment are left out.
std::string renderMarkdown(const pagefile::Page& page, std::string_view title);

}  // namespace notebook_export
