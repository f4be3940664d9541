// The text boxes of a page file: its document read and the text elements of the first
// sheet picked out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace search {

struct TextBox {
    int element = 0;  // the element's index within strokesByPage[0]
    std::string text;
};

// The text boxes of a page document, in element order: elements of the first sheet that
// carry a "text" string and whose shape is "text" or not given.
Result<std::vector<TextBox>> textBoxes(std::string_view document);

// Both steps for a whole page file; fails for a file whose document cannot be read.
Result<std::vector<TextBox>> pageTextBoxes(std::string_view fileBytes);

}  // namespace search
