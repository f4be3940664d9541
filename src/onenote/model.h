// The page model: a section reduced to its pages, each with a title, a subpage level,
// positioned text blocks, pictures, ink and attached files. Positions are in inches from
// the page's top-left corner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "onenote/store.h"

namespace onenote {

// A link the user saw in a paragraph: its visible text and its target as the file gives it.
struct Link {
    std::string text;
    std::string href;
};

// How a piece of text is drawn; the defaults are OneNote's plain text.
struct RunFormat {
    bool bold = false, italic = false, underline = false, strike = false;
    bool superscript = false, subscript = false;
    std::string font{};                        // "" for the default font
    double points = 0;                         // the font size in points; 0 for the default size
    std::optional<std::uint32_t> color{};      // 0xRRGGBB; none for automatic
    std::optional<std::uint32_t> highlight{};  // 0xRRGGBB; none for no highlight
    bool operator==(const RunFormat&) const = default;
};

// A piece of a paragraph's text of one format: it ends at byte `end` of the paragraph's text
// and starts where the run before it ended.
struct Run {
    std::size_t end = 0;
    RunFormat format{};
    std::string href{};  // the link this text shows, if any
    bool operator==(const Run&) const = default;
};

enum class Align { left, center, right };

// A list item's marker: a bullet glyph, or a numbered item's format ("1.", "a.", ...).
struct ListItem {
    bool numbered = false;
    std::string glyph{};
    std::string format{};
    std::optional<int> start{};  // where the count restarts
    bool operator==(const ListItem&) const = default;
};

// A note tag on a paragraph: a check box (checkable) or another tag with its label.
struct NoteTag {
    std::string label{};
    std::uint32_t shape = 0;
    bool checkable = false;
    bool done = false;
    std::optional<std::int64_t> doneAt{};  // Unix seconds
    bool operator==(const NoteTag&) const = default;
};

// What a paragraph carries beyond its plain text.
struct ParagraphFormat {
    std::vector<Run> runs{};  // cover the text in order; empty when all of it is plain
    std::string style{};      // "" (plain), "title", "h1" ... "h6", "quote", "code"
    Align align = Align::left;
    int indent = 0;  // levels below the block's first paragraph
    std::optional<ListItem> list{};
    std::optional<NoteTag> tag{};
};

// One paragraph of a table cell: its text, as the cell's text holds it, and its format.
struct CellParagraph {
    std::string text;
    ParagraphFormat format{};
};

struct Text {
    double x = 0, y = 0;
    double w = 0;                                   // the outline's width; 0 when unknown and for tables
    std::vector<std::string> lines{};               // the paragraphs' texts (a table's rows), each whole
    std::vector<Link> links{};                      // in the order met
    std::vector<std::vector<std::string>> cells{};  // a table's rows of cell texts; empty for outlines
    std::vector<ParagraphFormat> formats{};         // one per line of an outline; empty for tables
    // A table's column widths in inches, as the file gives them; whether its borders show; its
    // cells' background colours (0xRRGGBB, none for no colour), row by row.
    std::vector<double> colW{};
    std::vector<double> rowH{};  // a table's rows' heights in inches, with the pictures in its cells
    bool borders = true;
    std::vector<std::vector<std::optional<std::uint32_t>>> shade{};
    // Beside cells: each cell's paragraphs (their texts joined with line feeds are the cell's
    // text), their indents counted from the cell's least indented one. A nested table is one
    // plain paragraph of its rows.
    std::vector<std::vector<std::vector<CellParagraph>>> cellParas{};
};

struct Image {
    double x = 0, y = 0, w = 0, h = 0;
    Span data;
    std::string ext;  // lower case, with its dot
    bool background = false;
    bool printout = false;
    std::string alt{};  // the picture's description, as the user gave it
};

struct Attachment {
    std::string name;
    Span data;
    double x = 0, y = 0;  // where the file's icon sat on the page
};

struct InkStroke {
    std::vector<std::pair<double, double>> points;
    double width = 0;
    std::uint32_t color = 0;  // 0xRRGGBB
    double alpha = 1;
    bool highlighter = false;
};

struct Page {
    std::string title;
    std::string date, time;  // as the title block shows them ("Tuesday, 27. October 2020", "11:47")
    std::optional<std::int64_t> created{};  // when the page was made, Unix seconds
    int level = 0;
    std::vector<Image> images;
    std::vector<InkStroke> ink;
    std::vector<Attachment> files;
    std::vector<Text> texts;
};

struct Section {
    std::string name;
    std::vector<Page> pages;
    std::vector<std::string> warnings;
};

// One formatting run of a paragraph: where it ends, in UTF-16 code units of the paragraph's
// text, and whether OneNote marks it as hidden (a field code) or as part of a link.
struct TextRun {
    std::size_t end = 0;
    bool hidden = false;
    bool hyperlink = false;
    RunFormat format{};
};

// A paragraph as the user saw it.
struct Paragraph {
    std::string text;
    std::vector<Link> links;
    std::vector<Run> runs;  // when formats were given: the formats over the visible text
};

// OneNote stores a link inside the paragraph text as a field code, U+FDDF followed by
// HYPERLINK "target", in front of the visible text. This keeps the visible text and takes the
// codes out; each link's visible text runs to the end of the links' formatting runs (to the
// next code or the paragraph's end when no runs are known).
// With withRuns, the result's runs give the runs' formats over the visible text, with the
// links' targets on the runs that show them, neighbours of the same format joined.
Paragraph visibleText(std::string_view raw, const std::vector<TextRun>& runs = {}, bool withRuns = false);

// How many lines a paragraph takes when wrapped at perLine characters: at spaces, inside words
// longer than a line, and at each line feed.
std::size_t wrappedLineCount(std::string_view text, std::size_t perLine);

// Object types (JCIDs) the page model reads.
enum JCID : std::uint32_t {
    jcidSectionNode = 0x00060007,
    jcidPageSeriesNode = 0x00060008,
    jcidPageNode = 0x0006000B,
    jcidOutlineNode = 0x0006000C,
    jcidOutlineElementNode = 0x0006000D,
    jcidRichTextOENode = 0x0006000E,
    jcidImageNode = 0x00060011,
    jcidInkContainer = 0x00060014,
    jcidOutlineGroup = 0x00060019,
    jcidTableNode = 0x00060022,
    jcidEmbeddedFileNode = 0x00060035,
    jcidInkStroke = 0x00020047,
};

// Bounds the work of reducing one section: every object looked at, reference followed, text
// character kept and ink point read costs one unit. Real sections use a small part of it; a crafted one that
// repeats the same objects over and over runs out, and its pages are cut short.
class WorkBudget {
  public:
    static constexpr std::uint64_t sectionUnits = std::uint64_t{1} << 25;

    explicit WorkBudget(std::uint64_t units = sectionUnits) : left_(units) {}
    bool spend(std::uint64_t units) {
        if (units > left_) {
            left_ = 0;
            exhausted_ = true;
            return false;
        }
        left_ -= units;
        return true;
    }
    bool exhausted() const { return exhausted_; }

  private:
    std::uint64_t left_;
    bool exhausted_ = false;
};

// Reads one page of a space into page; every lookup goes through the page's own space.
class PageBuilder {
  public:
    PageBuilder(const Space* space, Page& page, WorkBudget& budget)
        : space_(space), page_(page), budget_(budget) {}

    double content(bool applyOffsets, double x, double y, const ExGuid& id);
    double outline(const Object& o, double x, double y);
    // The blocks one outline writes: a picture, table or other item between paragraphs ends
    // the current block, and the paragraphs after it start a new block below the item, so no
    // text is drawn over what stands between its lines.
    struct Blocks {
        double x = 0, w = 0;
        std::vector<Text> done;
        Text current;
        int firstLevel = 0;  // the outline level of the current block's first paragraph
        void line(Paragraph text, ParagraphFormat format, int level, double y);
        void cut();
    };
    double element(int level, Blocks& blocks, double x, double y, const ExGuid& id);
    double table(const Object& o, double x, double y);
    // Where a table cell stands while its content is read: pictures in it are placed at its
    // left, below what came before them in the cell. w is the width its text wraps at (0 when
    // unknown); height grows with what the cell holds.
    struct CellPlace {
        double x = 0, y = 0, w = 0;
        double height = 0;
    };
    // One row of a table into block; gives the row's height.
    double tableRow(const Object& row, double x, double y, Text& block);
    // A table's column widths in inches.
    static std::vector<double> columnWidths(const Object& table);
    // The paragraph texts under an object, without indentation.
    // Links met on the way are appended to links when it is given.
    std::vector<std::string> outlineText(int level, const ExGuid& id, std::vector<Link>* links = nullptr);
    // The visible text of a rich text node, with its links and formatting runs.
    Paragraph paragraph(const Object& o);
    // A rich text node's paragraph style and alignment.
    ParagraphFormat paragraphFormat(const Object& o);
    // The note tag a paragraph shows, if any.
    std::optional<NoteTag> noteTag(const Object& o);
    // The list marker of an outline element, if it is a list item.
    std::optional<ListItem> list(const Object& element);
    double image(const Object& o, double x, double y);
    void file(const Object& o, double x, double y);
    double inkRec(const Object& container, int level, double x, double y);

    const Object* get(const ExGuid& id) const { return space_ ? space_->find(id) : nullptr; }
    // Enters an object not yet read on this page, within the nesting limit.
    bool enter(const ExGuid& id);
    void leave() { --depth_; }
    // False once the section's work budget ran out while this page was read.
    bool complete() const { return complete_; }
    bool spend(std::uint64_t units);
    // The object references of a property, paid for from the budget (none once it is spent).
    std::vector<ExGuid> refs(const Object& o, std::uint32_t id);

  private:
    // With a cell, the walk also places the pictures it meets and reads nested tables' text.
    // With formats, each paragraph's format goes there beside its text in out (its indent
    // the outline level it stood at).
    void textWalk(int level, const ExGuid& id, std::unordered_set<ExGuid, IdHash>& seen,
                  std::vector<std::string>& out, std::vector<Link>* links, CellPlace* cell = nullptr,
                  std::vector<ParagraphFormat>* formats = nullptr);
    // A table nested in a cell as text: its rows a line each, its cells separated by " | ".
    std::string nestedTable(int level, const Object& table, std::unordered_set<ExGuid, IdHash>& seen,
                            std::vector<Link>* links, CellPlace& cell);

    const Space* space_;
    Page& page_;
    WorkBudget& budget_;
    std::unordered_set<ExGuid, IdHash> seen_;
    int depth_ = 0;
    bool complete_ = true;
};

// budgetUnits bounds the work (see WorkBudget); the default suits any real section.
Result<Section> ParseSection(const Store& store, std::string_view fileName,
                             std::uint64_t budgetUnits = WorkBudget::sectionUnits);
// A page, or nothing for a deleted page.
Result<std::optional<Page>> parsePage(const Space* space);
// (x, y) moved by the object's own offsets.
std::pair<double, double> offsets(const Object& o, double x, double y);
std::string richText(const Object& o);
std::string sniffExt(Span data);

}  // namespace onenote
