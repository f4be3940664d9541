// What the HTML and the Markdown form of a page share: the names of the files written beside
// it, the links that may be followed, the labels of tags, and the runs as they are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagefile/content.h"

namespace notebook_export {

// The files that go beside a page, in its folder "<title> files": one name for each of the
// page's elements that is a picture or an attached file ("" for text boxes), safe for any
// file system and each name once.
struct PageAssets {
    std::string folder;
    std::vector<std::string> names;  // index by index with Page::elements
};
PageAssets pageAssets(const pagefile::Page& page, std::string_view title);

// The bytes written for an element's asset; empty for a text box.
std::string_view assetBytes(const pagefile::Element& element);

// The relative address of `name` in `folder`: both percent-encoded, joined by "/".
std::string assetLink(std::string_view folder, std::string_view name);

// A colour given as "#rgb" or "#rrggbb".
bool isColor(std::string_view color);

// The number each paragraph of a box shows as a numbered item (0 for other paragraphs), as
// the page counts them: consecutive numbered items of one indent count on from the first's
// "start", an item with its own "start" restarts, and anything else at that indent or less
// ends the count.
std::vector<int> listNumbers(const std::vector<pagefile::Paragraph>& paragraphs);

// The label a tag shows before its paragraph, after its symbol where its shape or type has
// one (docs/rich-text.md); "" for a to-do and for none.
std::string tagLabel(const pagefile::Tag& tag);

// The note that ink was left out; "" when there was none.
std::string inkNote(int strokes);

// The paragraph's runs with neighbours of the same formatting joined, and the web and mail
// addresses that stand in its text outside links made links of their own.
std::vector<pagefile::Run> joinedRuns(const pagefile::Paragraph& paragraph);

// `bytes` as a Base64 data: URL of type `mime`, "application/octet-stream" unless `mime`
// is a plain "type/subtype".
std::string dataUrl(std::string_view mime, std::string_view bytes);

}  // namespace notebook_export
