// A page as a small HTML document of its own, for reading outside the program.
#pragma once

#include <string>
#include <string_view>

#include "pagefile/content.h"

namespace notebook_export {

struct HtmlOptions {
    // True writes pictures and attached files into the document as data: URLs, so that it
    // stands alone; false links them in the folder that pageAssets names.
    bool embedFiles = false;
};

// The page as a complete HTML document titled `title`, its pictures and attached files
// where `options` puts them; ink is left out, with a note saying so.
std::string renderHtml(const pagefile::Page& page, std::string_view title, HtmlOptions options = {});

}  // namespace notebook_export
