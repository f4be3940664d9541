// What the search takes from a page file: the texts of its text boxes and its open to-dos,
// from the page's content (pagefile/content.h).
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

// A to-do not yet ticked: the text of its paragraph and where its box is.
struct Todo {
    int sheet = 0, element = 0;
    std::string text;
};

struct PageText {
    // The text boxes of the first sheet, in reading order.
    std::vector<TextBox> boxes;
    // The open to-dos of all sheets, in reading order.
    std::vector<Todo> todos;
};

// The text of a page document; fails for a document that is not a JSON object.
Result<PageText> pageText(std::string_view document);

// The same for a whole page file; fails for a file whose document cannot be read.
Result<PageText> readPageText(std::string_view fileBytes);

}  // namespace search
