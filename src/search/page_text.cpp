#include "search/page_text.h"

#include "pagefile/content.h"
#include "pagefile/read.h"

namespace search {

Result<PageText> pageText(std::string_view document) {
    const pagefile::Page page =
        TRY(pagefile::readContent(document, {.files = false, .plainParagraphs = false}));
    PageText text;
    for (const pagefile::Element& element : page.elements) {
        const auto* box = std::get_if<pagefile::TextBox>(&element);
        if (!box) continue;
        if (box->at.sheet == 0) text.boxes.push_back({box->at.element, box->text});
        for (const pagefile::Paragraph& paragraph : box->paragraphs)
            if (paragraph.tag.type == pagefile::TagType::todo && !paragraph.tag.done)
                text.todos.push_back({box->at.sheet, box->at.element, paragraph.text()});
    }
    return text;
}

Result<PageText> readPageText(std::string_view fileBytes) {
    return pageText(TRY(pagefile::readDocument(fileBytes)));
}

}  // namespace search
