#include "export/html.h"

#include <vector>

#include "base/text.h"
#include "export/page_parts.h"

namespace notebook_export {
namespace {

using base::escapeHtml;
using pagefile::Align;
using pagefile::ListType;
using pagefile::Paragraph;
using pagefile::Run;
using pagefile::safeHref;
using pagefile::Style;

// A font name goes into a style attribute: only names made of letters, digits, spaces and
// a few joiners, so that no name can close the declaration.
bool isPlainFontName(std::string_view font) {
    for (unsigned char c : font)
        if (c < 0x80 && !std::isalnum(c) &&
            std::string_view(" -_.").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    return !base::trimSpace(font).empty();
}

std::string textHtml(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += escapeHtml(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        out += "<br>";
        start = end + 1;
    }
}

std::string runHtml(const Run& run) {
    std::string open, close;
    auto wrap = [&](std::string_view tag, std::string_view attributes = {}) {
        open += "<" + std::string(tag) + std::string(attributes) + ">";
        close.insert(0, "</" + std::string(tag) + ">");
    };
    if (std::optional<std::string> href = safeHref(run.href))
        wrap("a", " href=\"" + escapeHtml(*href) + "\"");
    if (run.bold) wrap("strong");
    if (run.italic) wrap("em");
    if (run.underline) wrap("u");
    if (run.strike) wrap("s");
    if (run.sub) wrap("sub");
    if (run.sup) wrap("sup");
    if (isColor(run.mark)) {
        const bool yellow = base::equalFold(run.mark, "#ffff00") || base::equalFold(run.mark, "#ff0");
        wrap("mark", yellow ? "" : " style=\"background-color:" + run.mark + "\"");
    }
    std::string style;
    if (isColor(run.color)) style += "color:" + run.color + ";";
    if (isPlainFontName(run.font))
        style += "font-family:'" + escapeHtml(std::string(base::trimSpace(run.font))) + "';";
    if (!style.empty()) wrap("span", " style=\"" + style.substr(0, style.size() - 1) + "\"");
    return open + textHtml(run.text) + close;
}

// The paragraph's text with its tag in front.
std::string inlineHtml(const Paragraph& paragraph) {
    std::string out;
    if (paragraph.tag.type == pagefile::TagType::todo)
        out += paragraph.tag.done ? "<input type=\"checkbox\" checked disabled> "
                                  : "<input type=\"checkbox\" disabled> ";
    else if (std::string label = tagLabel(paragraph.tag); !label.empty())
        out += "<span class=\"tag\">" + escapeHtml(label) + "</span> ";
    for (const Run& run : joinedRuns(paragraph)) out += runHtml(run);
    return out;
}

std::string alignAttribute(Align align) {
    if (align == Align::center) return " style=\"text-align:center\"";
    if (align == Align::right) return " style=\"text-align:right\"";
    return {};
}

std::string blockTag(Style style) {
    switch (style) {
        case Style::title:
        case Style::h1:
            return "h1";
        case Style::h2:
            return "h2";
        case Style::h3:
            return "h3";
        case Style::h4:
            return "h4";
        case Style::h5:
            return "h5";
        case Style::h6:
            return "h6";
        case Style::quote:
            return "blockquote";
        default:
            return "p";
    }
}

// The HTML of one text box's paragraphs: lists opened and closed by their items' indents,
// neighbouring code paragraphs as one <pre>.
class BoxWriter {
  public:
    explicit BoxWriter(std::string& out) : out_(out) {}

    // A paragraph with `number`, what it shows as a numbered item.
    void add(const Paragraph& paragraph, int number) {
        if (paragraph.list.type != ListType::none) return item(paragraph, number);
        closeLists(-1);
        if (paragraph.style == Style::code) {
            out_ += inCode_ ? "\n" : "<pre>";
            out_ += escapeHtml(paragraph.text());
            inCode_ = true;
            return;
        }
        endCode();
        if (paragraph.runs.empty() && paragraph.tag.type == pagefile::TagType::none) return;
        const std::string tag = blockTag(paragraph.style);
        out_ +=
            "<" + tag + alignAttribute(paragraph.align) + ">" + inlineHtml(paragraph) + "</" + tag + ">\n";
    }

    void finish() {
        closeLists(-1);
        endCode();
    }

  private:
    struct OpenList {
        int indent;
        ListType type;
        int next;  // the number of the next item
    };

    void item(const Paragraph& paragraph, int number) {
        endCode();
        closeLists(paragraph.indent);
        const bool restarts =
            paragraph.list.type == ListType::number && !lists_.empty() && lists_.back().next != number;
        if (!lists_.empty() && lists_.back().indent == paragraph.indent &&
            (lists_.back().type != paragraph.list.type || restarts)) {
            out_ += "</li>\n</" + std::string(listTag(lists_.back().type)) + ">\n";
            lists_.pop_back();
        }
        if (!lists_.empty() && lists_.back().indent == paragraph.indent) {
            out_ += "</li>\n";
        } else {
            if (!lists_.empty() && !out_.ends_with('\n')) out_ += "\n";
            openList(paragraph, number);
        }
        ++lists_.back().next;
        out_ += "<li" + alignAttribute(paragraph.align) + ">" + inlineHtml(paragraph);
    }

    void openList(const Paragraph& paragraph, int number) {
        const pagefile::List& list = paragraph.list;
        if (list.type == ListType::bullet) {
            out_ += "<ul>\n";
        } else {
            out_ += "<ol";
            if (number != 1) out_ += " start=\"" + std::to_string(number) + "\"";
            if (const char kind = list.format[0]; kind != '1') out_ += std::string(" type=\"") + kind + "\"";
            out_ += ">\n";
        }
        lists_.push_back({paragraph.indent, list.type, number});
    }

    // Closes the lists deeper than `indent` (all for -1).
    void closeLists(int indent) {
        while (!lists_.empty() && lists_.back().indent > indent) {
            out_ += "</li>\n</" + std::string(listTag(lists_.back().type)) + ">\n";
            lists_.pop_back();
        }
    }

    void endCode() {
        if (inCode_) out_ += "</pre>\n";
        inCode_ = false;
    }

    static std::string_view listTag(ListType type) { return type == ListType::bullet ? "ul" : "ol"; }

    std::string& out_;
    std::vector<OpenList> lists_;
    bool inCode_ = false;
};

// The HTML of paragraphs as blocks.
std::string blocksHtml(const std::vector<Paragraph>& paragraphs) {
    std::string out;
    BoxWriter writer(out);
    const std::vector<int> numbers = listNumbers(paragraphs);
    for (std::size_t p = 0; p < numbers.size(); ++p) writer.add(paragraphs[p], numbers[p]);
    writer.finish();
    return out;
}

// A cell with paragraphs of its own: one plain paragraph as its runs alone, as a plain
// cell is written; more, or one with a style, list, tag or alignment, as blocks.
std::string richCellHtml(const std::vector<Paragraph>& paragraphs) {
    const Paragraph& first = paragraphs.front();
    if (paragraphs.size() == 1 && first.style == Style::p && first.align == Align::left &&
        first.list.type == ListType::none && first.tag.type == pagefile::TagType::none && first.indent == 0)
        return inlineHtml(first);
    return "\n" + blocksHtml(paragraphs);
}

std::string tableHtml(const pagefile::TextBox& box) {
    std::string out = "<table>\n";
    for (std::size_t r = 0; r < box.cells.size(); ++r) {
        out += "<tr>";
        for (std::size_t c = 0; c < box.cells[r].size(); ++c) {
            out += "<td>";
            const std::vector<Paragraph>* rich =
                r < box.cellParagraphs.size() && c < box.cellParagraphs[r].size() ? &box.cellParagraphs[r][c]
                                                                                  : nullptr;
            if (rich && !rich->empty())
                out += richCellHtml(*rich);
            else
                for (const Run& run : joinedRuns(box.cells[r][c])) out += runHtml(run);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

std::string boxHtml(const pagefile::TextBox& box) {
    if (!box.cells.empty()) return tableHtml(box);
    return blocksHtml(box.paragraphs);
}

// A picture or an attached file found at `target`; one inside the document (`embedded`)
// is saved under its name.
std::string fileHtml(const pagefile::Element& element, std::string_view target, std::string_view name,
                     bool embedded) {
    if (std::holds_alternative<pagefile::Picture>(element))
        return "<p><img src=\"" + escapeHtml(target) + "\" alt=\"\"></p>\n";
    const std::string download = embedded ? " download=\"" + escapeHtml(name) + "\"" : "";
    return "<p><a" + download + " href=\"" + escapeHtml(target) + "\">" + escapeHtml(name) + "</a></p>\n";
}

// Where the document finds an element's file: inside it as a data: URL, or in its folder.
std::string fileTarget(const pagefile::Element& element, std::string_view folder, std::string_view name,
                       bool embed) {
    if (!embed) return assetLink(folder, name);
    const auto* picture = std::get_if<pagefile::Picture>(&element);
    return dataUrl(picture ? picture->mime : "application/octet-stream", assetBytes(element));
}

}  // namespace

std::string renderHtml(const pagefile::Page& page, std::string_view title, HtmlOptions options) {
    const PageAssets assets = pageAssets(page, title);
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                      escapeHtml(title) + "</title>\n</head>\n<body>\n<h1>" + escapeHtml(title) + "</h1>\n";
    std::string when = page.pageDate;
    if (!when.empty() && !page.pageTime.empty()) when += " ";
    when += page.pageTime;
    if (!when.empty()) out += "<p class=\"date\">" + escapeHtml(when) + "</p>\n";
    for (std::size_t i = 0; i < page.elements.size(); ++i) {
        const pagefile::Element& element = page.elements[i];
        const std::string& name = assets.names[i];
        if (const auto* box = std::get_if<pagefile::TextBox>(&element))
            out += boxHtml(*box);
        else
            out += fileHtml(element, fileTarget(element, assets.folder, name, options.embedFiles), name,
                            options.embedFiles);
    }
    if (std::string note = inkNote(page.inkStrokes); !note.empty())
        out += "<p class=\"note\">" + escapeHtml(note) + "</p>\n";
    return out + "</body>\n</html>\n";
}

}  // namespace notebook_export
