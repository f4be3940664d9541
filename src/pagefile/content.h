// What a page holds, read from its document for those who show it elsewhere (the export,
// the search): its text boxes with their paragraphs, pictures, attached files, and how much
// ink. Tolerant: keys it does not know or cannot read are passed over, and a box whose
// "paras" do not say what its "text" says is read as plain text (docs/rich-text.md). The
// "links" of older imports become runs with a link, where the page shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace pagefile {

// A piece of a paragraph's text in one formatting. Empty strings mean "not given".
struct Run {
    std::string text;
    bool bold = false, italic = false, underline = false, strike = false, sub = false, sup = false;
    std::string font, color, mark, href;

    bool sameFormat(const Run& other) const;
};

enum class Style { p, title, h1, h2, h3, h4, h5, h6, quote, code };
enum class Align { left, center, right };
enum class ListType { none, bullet, number };
enum class TagType { none, todo, important, question, other };

struct List {
    ListType type = ListType::none;
    std::string format = "1.";  // of a numbered item: "1.", "1)", "a.", "A.", "i.", "I."
    int start = 0;              // 0: counts on from the item before
};

struct Tag {
    TagType type = TagType::none;
    bool done = false;  // of a to-do
    std::string label;  // as the file gives it; may be empty
    int shape = 0;      // the symbol's number in the file it came from; 0 when not given
};

struct Paragraph {
    std::vector<Run> runs;
    Style style = Style::p;
    Align align = Align::left;
    int indent = 0;
    List list;
    Tag tag;

    // The runs' texts joined.
    std::string text() const;
};

struct Position {
    int sheet = 0;    // the index in "strokesByPage" (0 for an attached file)
    int element = 0;  // the index within that sheet (or within "attachments")
    double x = 0, y = 0;
};

struct TextBox {
    Position at;
    std::string text;  // the box's "text", as search and copy see it
    std::vector<Paragraph> paragraphs;
    // A table's rows of cells, when the box is one; empty otherwise. A cell is one plain
    // paragraph (its line feeds are line breaks), split into runs only where links stand.
    std::vector<std::vector<Paragraph>> cells;
    // Beside `cells`, each cell's own paragraphs where the file gives formatted ones
    // ("cellParas"); empty for a plain cell, and all empty for a table without any.
    std::vector<std::vector<std::vector<Paragraph>>> cellParagraphs;
};

struct Picture {
    Position at;
    double w = 0, h = 0;
    std::string mime;  // "image/png"
    std::string bytes;
};

struct Attachment {
    Position at;
    std::string name, type;  // the name as the file gives it: not yet safe for a file system
    std::string bytes;
};

using Element = std::variant<TextBox, Picture, Attachment>;

struct Page {
    std::string pageDate, pageTime;
    std::vector<Element> elements;  // in reading order
    int inkStrokes = 0;             // the elements that are neither text nor pictures
};

struct ReadOptions {
    // False leaves pictures and attached files out (readers of the text only).
    bool files = true;
    // False leaves the paragraphs of plain boxes (their lines) out: readers that want only
    // the formatted paragraphs (to-dos) take the text from TextBox::text.
    bool plainParagraphs = true;
};

// The page's content from its document; fails only when the document is not a JSON object.
Result<Page> readContent(std::string_view document, ReadOptions options = {});

// The target of a link when it may be followed from a page: a web or mail address (white
// space around it removed); none for any other.
std::optional<std::string> safeHref(std::string_view href);

const Position& positionOf(const Element& element);

// Reading order: by sheet, then from the top down, and left to right among elements
// whose tops are level. Stable, so that elements at the same spot keep their order.
void sortReadingOrder(std::vector<Element>& elements);

}  // namespace pagefile
