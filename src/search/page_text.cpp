#include "search/page_text.h"

#include "json/document.h"
#include "pagefile/read.h"

namespace search {
namespace {

// A text box's shape is "text", empty, null or not given.
bool isTextShape(const std::optional<json::Value>& shape) {
    if (!shape || shape->isNull()) return true;
    const std::optional<std::string_view> name = shape->string();
    return name && (name->empty() || *name == "text");
}

}  // namespace

Result<std::vector<TextBox>> textBoxes(std::string_view document) {
    Result<json::Document> doc = json::Document::parse(document);
    if (!doc || !doc->root().isObject()) return makeError("page file: damaged document");
    std::vector<TextBox> boxes;
    const std::optional<json::Value> sheets = doc->root().find("strokesByPage");
    if (!sheets || sheets->size() == 0) return boxes;
    const json::Value elements = (*sheets)[0];
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const json::Value element = elements[i];
        const std::optional<json::Value> text = element.find("text");
        if (!text || !text->string() || !isTextShape(element.find("shape"))) continue;
        boxes.push_back({static_cast<int>(i), std::string(*text->string())});
    }
    return boxes;
}

Result<std::vector<TextBox>> pageTextBoxes(std::string_view fileBytes) {
    return textBoxes(TRY(pagefile::readDocument(fileBytes)));
}

}  // namespace search
