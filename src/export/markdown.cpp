#include "export/markdown.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "export/page_parts.h"

namespace notebook_export {
namespace {

using pagefile::ListType;
using pagefile::Paragraph;
using pagefile::Run;
using pagefile::safeHref;
using pagefile::Style;
using pagefile::TagType;

bool isAsciiPunctuation(char c) {
    return c > 0x20 && c < 0x7F && !std::isalnum(static_cast<unsigned char>(c));
}

// An address that reads the same between angle brackets, where escapes do not work: no
// white space, controls or brackets, and no "|", which would split a table's cell.
bool fitsAutolink(std::string_view href) {
    return std::ranges::none_of(href, [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '|';
    });
}

// Inline text, escaped so that it reads as the text it is: every character that Markdown
// may take for markup anywhere gets a backslash, and so do those that would start a block
// at the beginning of a line. A line feed becomes `lineBreak`.
class InlineWriter {
  public:
    InlineWriter(std::string& out, std::string lineBreak) : out_(out), lineBreak_(std::move(lineBreak)) {}

    void text(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\n') {
                out_ += lineBreak_;
                lineStart_ = lineBreak_.ends_with('\n') || lineBreak_.ends_with("> ");
                continue;
            }
            if (lineStart_ && (c == ' ' || c == '\t')) continue;  // would indent a code block
            if (lineStart_ && std::isdigit(static_cast<unsigned char>(c))) {
                // "1." or "1)" would start a numbered item.
                std::size_t end = i;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
                out_ += text.substr(i, end - i);
                i = end - 1;
                if (end < text.size() && (text[end] == '.' || text[end] == ')')) {
                    out_ += '\\';
                    out_ += text[end];
                    ++i;
                }
                lineStart_ = false;
                continue;
            }
            const bool startsBlock = lineStart_ && std::string_view("+-=>").find(c) != std::string_view::npos;
            if (startsBlock || std::string_view("\\`*_[]<>|~&#").find(c) != std::string_view::npos)
                out_ += '\\';
            out_ += c;
            lineStart_ = false;
        }
    }

    void raw(std::string_view markup) {
        out_ += markup;
        if (!markup.empty()) lineStart_ = false;
    }

    // A run: its formatting around its text, the white space at either end kept outside.
    void run(const Run& run) {
        const std::size_t first = run.text.find_first_not_of(" \t\n"),
                          last = run.text.find_last_not_of(" \t\n");
        if (first == std::string::npos) return text(run.text);
        const std::string_view all(run.text), core = all.substr(first, last + 1 - first);
        text(all.substr(0, first));
        // A link that shows its own address is written as that address in angle brackets.
        const std::optional<std::string> href = safeHref(run.href);
        const bool autolink = href && core == *href && fitsAutolink(core);
        // Emphasis marks work only against letters, digits or other characters outside ASCII's
        // punctuation and not right after another mark; elsewhere HTML tags say the same.
        const bool marks = !autolink && !isAsciiPunctuation(core.front()) &&
                           !isAsciiPunctuation(core.back()) && !out_.ends_with('*') && !out_.ends_with('~');
        std::string open, close;
        auto wrap = [&](std::string_view mark, std::string_view tag) {
            if (marks && !mark.empty()) {
                open += mark;
                close.insert(0, mark);
            } else {
                open += "<" + std::string(tag) + ">";
                close.insert(0, "</" + std::string(tag) + ">");
            }
        };
        const bool bracketed = href && !autolink;
        if (bracketed) open += "[";
        if (run.bold) wrap("**", "strong");
        if (run.italic) wrap("*", "em");
        if (run.strike) wrap("~~", "del");
        if (run.underline) wrap("", "u");
        if (run.sub) wrap("", "sub");
        if (run.sup) wrap("", "sup");
        if (isColor(run.mark)) wrap("", "mark");
        if (bracketed) close += "](<" + linkTarget(*href) + ">)";
        raw(open);
        if (autolink)
            raw("<" + std::string(core) + ">");
        else
            text(core);
        raw(close);
        text(all.substr(last + 1));
    }

  private:
    // A target between angle brackets: no line ends, its brackets and backslashes escaped,
    // and "|", which would split a table's cell.
    static std::string linkTarget(std::string_view href) {
        std::string out;
        for (char c : href) {
            if (c == '\n' || c == '\r') continue;
            if (c == '<' || c == '>' || c == '\\' || c == '|') out += '\\';
            out += c;
        }
        return out;
    }

    std::string& out_;
    std::string lineBreak_;
    bool lineStart_ = true;
};

std::string inlineMarkdown(const Paragraph& paragraph, std::string lineBreak) {
    std::string out;
    InlineWriter writer(out, std::move(lineBreak));
    if (std::string label = tagLabel(paragraph.tag); !label.empty()) {
        writer.text("[" + label + "]");
        writer.raw(" ");
    }
    for (const Run& run : joinedRuns(paragraph)) writer.run(run);
    return out;
}

std::string escapedText(std::string_view text, std::string lineBreak = "<br>") {
    std::string out;
    InlineWriter(out, std::move(lineBreak)).text(text);
    return out;
}

int headingLevel(Style style) {
    switch (style) {
        case Style::title:
        case Style::h1:
            return 1;
        case Style::h2:
            return 2;
        case Style::h3:
            return 3;
        case Style::h4:
            return 4;
        case Style::h5:
            return 5;
        case Style::h6:
            return 6;
        default:
            return 0;
    }
}

// A table cell's own paragraphs, inline as a cell holds them: parted by <br>, a list item
// after its mark (and its indent's spaces), a to-do after its box.
std::string richCellMarkdown(const std::vector<Paragraph>& paragraphs) {
    const std::vector<int> numbers = listNumbers(paragraphs);
    std::string out;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const Paragraph& paragraph = paragraphs[p];
        if (p > 0) out += "<br>";
        std::string mark;
        if (paragraph.list.type == ListType::bullet) mark = "- ";
        if (paragraph.list.type == ListType::number)
            mark = std::to_string(numbers[p]) + (paragraph.list.format.ends_with(')') ? ") " : ". ");
        if (paragraph.tag.type == TagType::todo) mark += paragraph.tag.done ? "[x] " : "[ ] ";
        if (!mark.empty()) out += std::string(static_cast<std::size_t>(2 * paragraph.indent), ' ') + mark;
        out += inlineMarkdown(paragraph, "<br>");
    }
    return out;
}

// The blocks of a page, each ending with a line feed and parted from the one before by an
// empty line, but for the items of one list. Lists nest by their items' indents.
class MarkdownWriter {
  public:
    explicit MarkdownWriter(std::string& out) : out_(out) {}

    void block(std::string_view text) {
        endBox();
        separate(false);
        out_ += text;
        out_ += '\n';
    }

    // A paragraph with `number`, what it shows as a numbered item.
    void paragraph(const Paragraph& paragraph, int number) {
        const bool todo = paragraph.tag.type == TagType::todo;
        if (paragraph.list.type != ListType::none || todo) return item(paragraph, number);
        lists_.clear();
        if (paragraph.style == Style::code) {
            code_.push_back(paragraph.text());
            return;
        }
        endCode();
        if (paragraph.runs.empty() && paragraph.tag.type == TagType::none) {
            lastItem_ = false;  // the next item starts a list of its own
            return;
        }
        separate(false);
        if (const int level = headingLevel(paragraph.style)) {
            out_ += std::string(static_cast<std::size_t>(level), '#') + " " + inlineMarkdown(paragraph, " ");
        } else if (paragraph.style == Style::quote) {
            out_ += "> " + inlineMarkdown(paragraph, "\\\n> ");
        } else {
            out_ += inlineMarkdown(paragraph, "\\\n");
        }
        out_ += '\n';
    }

    void table(const pagefile::TextBox& box) {
        const std::vector<std::vector<Paragraph>>& rows = box.cells;
        endBox();
        separate(false);
        std::size_t columns = 1;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        const auto cell = [&](std::size_t r, std::size_t c) {
            if (c >= rows[r].size()) return std::string();
            if (r < box.cellParagraphs.size() && c < box.cellParagraphs[r].size() &&
                !box.cellParagraphs[r][c].empty())
                return richCellMarkdown(box.cellParagraphs[r][c]);
            return inlineMarkdown(rows[r][c], "<br>");
        };
        for (std::size_t r = 0; r < rows.size(); ++r) {
            out_ += "|";
            for (std::size_t c = 0; c < columns; ++c) out_ += " " + cell(r, c) + " |";
            out_ += '\n';
            if (r == 0) {
                out_ += "|";
                for (std::size_t c = 0; c < columns; ++c) out_ += " --- |";
                out_ += '\n';
            }
        }
    }

    // The end of a text box: its lists and code end with it.
    void endBox() {
        endCode();
        lists_.clear();
    }

  private:
    struct OpenList {
        int indent;
        ListType type;
        int next;           // the number of the next item
        std::size_t width;  // of the last item's mark and the space after it
    };

    // Before a block: an empty line, but for a list item on the line after another (`tight`).
    void separate(bool tight) {
        if (!out_.empty() && !(tight && lastItem_)) out_ += '\n';
        lastItem_ = false;
    }

    void item(const Paragraph& paragraph, int number) {
        endCode();
        const ListType type = paragraph.list.type == ListType::none ? ListType::bullet : paragraph.list.type;
        while (!lists_.empty() && lists_.back().indent > paragraph.indent) lists_.pop_back();
        if (!lists_.empty() && lists_.back().indent == paragraph.indent && lists_.back().type != type)
            lists_.pop_back();
        // An item follows the one before on the next line when it continues its list, or
        // opens a list inside it that may interrupt text (a bulleted one, or one counting
        // from 1); otherwise an empty line keeps it from being read as more of that text.
        bool tight = !lists_.empty();
        if (type == ListType::number && !lists_.empty() && lists_.back().indent == paragraph.indent &&
            lists_.back().next != number) {
            // An item that restarts the count begins a list of its own: CommonMark would count
            // it on, so an empty comment, parted by empty lines, ends the list before it.
            lists_.pop_back();
            separate(false);
            out_ += contentIndent() + "<!-- -->\n";
            tight = false;
        }
        if (lists_.empty() || lists_.back().indent < paragraph.indent) {
            tight = tight && (type == ListType::bullet || number == 1);
            lists_.push_back({paragraph.indent, type, number, 0});
        }
        const std::string indent = contentIndent(1);
        OpenList& list = lists_.back();
        std::string mark = "-";
        if (type == ListType::number)
            mark = std::to_string(list.next++) + (paragraph.list.format.ends_with(')') ? ")" : ".");
        list.width = mark.size() + 1;
        separate(tight);
        lastItem_ = true;
        out_ += indent + mark + " ";
        if (paragraph.tag.type == TagType::todo) out_ += paragraph.tag.done ? "[x] " : "[ ] ";
        out_ += inlineMarkdown(paragraph, "\\\n" + indent + std::string(list.width, ' '));
        out_ += '\n';
    }

    // Where the text of the open lists' items starts, less the innermost `skip` lists.
    std::string contentIndent(std::size_t skip = 0) const {
        std::string indent;
        for (std::size_t i = 0; i + skip < lists_.size(); ++i) indent += std::string(lists_[i].width, ' ');
        return indent;
    }

    void endCode() {
        if (code_.empty()) return;
        // The fence is longer than any run of backticks inside.
        std::size_t longest = 0, run = 0;
        for (const std::string& line : code_)
            for (char c : line) longest = std::max(longest, run = c == '`' ? run + 1 : 0);
        const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
        separate(false);
        out_ += fence + "\n";
        for (const std::string& line : code_) out_ += line + "\n";
        out_ += fence + "\n";
        code_.clear();
    }

    std::string& out_;
    std::vector<OpenList> lists_;
    std::vector<std::string> code_;
    bool lastItem_ = false;
};

}  // namespace

std::string renderMarkdown(const pagefile::Page& page, std::string_view title) {
    const PageAssets assets = pageAssets(page, title);
    std::string out;
    MarkdownWriter writer(out);
    writer.block("# " + escapedText(title, " "));
    std::string when = page.pageDate;
    if (!when.empty() && !page.pageTime.empty()) when += " ";
    when += page.pageTime;
    if (!when.empty()) writer.block(escapedText(when, " "));
    for (std::size_t i = 0; i < page.elements.size(); ++i) {
        const pagefile::Element& element = page.elements[i];
        const std::string& name = assets.names[i];
        if (const auto* box = std::get_if<pagefile::TextBox>(&element)) {
            if (!box->cells.empty()) {
                writer.table(*box);
                continue;
            }
            const std::vector<int> numbers = listNumbers(box->paragraphs);
            for (std::size_t p = 0; p < numbers.size(); ++p) writer.paragraph(box->paragraphs[p], numbers[p]);
            writer.endBox();
        } else if (std::holds_alternative<pagefile::Picture>(element)) {
            writer.block("![](" + assetLink(assets.folder, name) + ")");
        } else {
            writer.block("[" + escapedText(name, " ") + "](" + assetLink(assets.folder, name) + ")");
        }
    }
    if (std::string note = inkNote(page.inkStrokes); !note.empty())
        writer.block("*" + escapedText(note) + "*");
    return out;
}

}  // namespace notebook_export
