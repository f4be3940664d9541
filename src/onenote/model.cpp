#include "onenote/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "onenote/property_ids.h"

namespace onenote {

namespace {

constexpr int maxEnterDepth = 64;
constexpr int maxTextLevel = 16;
constexpr std::uint32_t roleContent = 1;
constexpr std::uint32_t roleMetadata = 2;

// Null both when the space has no root in this role and when the root's object is absent.
const Object* root(const Space& space, std::uint32_t role) {
    auto it = space.roots.find(role);
    return it != space.roots.end() ? space.find(it->second) : nullptr;
}

bool flag(const Object& o, std::uint32_t id) {
    const PropValue* v = o.prop(id);
    return v && v->boolean;
}

// A COLORREF (0x00BBGGRR) as 0xRRGGBB; none when automatic (0xFFFFFFFF) or absent.
std::optional<std::uint32_t> colorRef(const Object& o, std::uint32_t id) {
    const auto v = o.u32(id);
    if (!v || *v == 0xFFFFFFFF) return std::nullopt;
    return (*v & 0xFF) << 16 | (*v & 0xFF00) | (*v >> 16 & 0xFF);
}

// Font sizes beyond this many points are taken for damage.
constexpr std::uint32_t kMaxPoints = 1000;

// Case matters and one suffix goes at most: "Notes.one" gives "Notes", "Notes.ONE" stays.
std::string withoutOneSuffix(std::string name) {
    if (name.ends_with(".one")) name.resize(name.size() - 4);
    return name;
}

bool positive(double v) {
    return !(v <= 0);
}  // NaN counts as positive

Object emptyObject;

constexpr std::string_view kFieldMark = "\xEF\xB7\x9F";  // U+FDDF, where a field code begins
constexpr double kLineHeight = 0.25;

// A paragraph's first line advances by the paragraph height; each further line it draws (after
// a line feed, or where it was wrapped) by the height of a drawn line of the application's text
// boxes (1.3 times their 33-unit font, at 220 units per inch).
constexpr double kDrawnLineHeight = 33 * 1.3 / 220;

// The width of one character of a text box's text as the page's extent counts it (0.075 inch).
constexpr double kCharWidth = 33 * 0.5 / 220;
// How far each outline level moves its items to the right.
constexpr double kIndentStep = 0.375;
// A column's width in inches where the table gives none, and the widest one taken for real.
constexpr double kColumnWidth = 1;
constexpr double kMaxColumnHalfInches = 2000;

// The height a paragraph takes at this outline level, wrapped at the outline's width (when
// known) as OneNote wrapped it; a level's indentation takes four characters of the width.
double paragraphHeight(std::string_view text, int level, double width) {
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (width > 0 && std::isfinite(width)) {
        const std::size_t indent = 4 * static_cast<std::size_t>(level);
        const std::size_t fits =
            std::max<std::size_t>(indent + 8, static_cast<std::size_t>(std::min(width / kCharWidth, 1e6)));
        lines = wrappedLineCount(text, fits - indent);
    }
    return kLineHeight + kDrawnLineHeight * static_cast<double>(lines - 1);
}

std::size_t codePointLength(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, one per
    // character.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte length of the first n code points of text.
std::size_t prefixBytes(std::string_view text, std::size_t n) {
    // Stops on a character boundary, so a cut here can't split a UTF-8 sequence. A text shorter
    // than n gives its whole size.
    std::size_t at = 0;
    for (; at < text.size() && n > 0; --n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The UTF-8 byte offset of each run's end, given in UTF-16 code units.
std::vector<std::size_t> runEndsInBytes(std::string_view text, const std::vector<TextRun>& runs) {
    // `units` and `at` carry on from run to run, which makes one pass over the text enough and
    // keeps the ends in rising order, as the binary search in visibleText needs. For an "é" and an
    // emoji, a run end of 3 units becomes byte 6. An end past the text gives the text's size.
    std::vector<std::size_t> ends;
    std::size_t units = 0, at = 0;
    for (const TextRun& run : runs) {
        while (at < text.size() && units < run.end) {
            const auto lead = static_cast<unsigned char>(text[at]);
            units += lead >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs in UTF-16
            ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        }
        ends.push_back(at);
    }
    return ends;
}

// The target of a HYPERLINK field code that starts at `at` (just after the mark), and where the
// code's text ends; nothing when the code is of another kind.
std::optional<std::pair<std::string, std::size_t>> hyperlinkCode(std::string_view text, std::size_t at) {
    auto skipSpaces = [&] {
        while (at < text.size() && text[at] == ' ') ++at;
    };
    skipSpaces();
    constexpr std::string_view word = "HYPERLINK";
    if (text.size() - at < word.size()) return std::nullopt;
    // Clearing bit 0x20 turns ASCII lower case into upper case, so "hyperlink" matches too.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[at + i] & ~0x20) != word[i]) return std::nullopt;
    at += word.size();
    skipSpaces();
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const auto close = text.find('"', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // For HYPERLINK "a" read from offset 0 this gives the target a and 13, the offset just after
    // the closing quote.
    return std::pair{std::string(text.substr(at + 1, close - at - 1)), close + 1};
}

// A stretch of the raw paragraph text that the user sees, and the link it shows (an index
// into the paragraph's links) if any.
struct Shown {
    std::size_t from = 0, to = 0;
    std::optional<std::size_t> link;
};

// The shown stretch [from, to) of a link: its spaces around the link's own text show no link.
void addLinkText(std::string_view raw, std::size_t from, std::size_t to, std::size_t link,
                 std::vector<Shown>& shown) {
    const std::string_view text = raw.substr(from, to - from);
    const std::string_view core = base::trimSpace(text);
    const std::size_t a = from + static_cast<std::size_t>(core.data() - text.data()), b = a + core.size();
    if (a > from) shown.push_back({from, a, std::nullopt});
    shown.push_back({a, b, link});
    if (to > b) shown.push_back({b, to, std::nullopt});
}

// The target of text that OneNote made a link as it was typed: a web or mail address.
std::optional<std::string> addressTarget(std::string_view text) {
    if (text.find_first_of(" \t\n") != std::string_view::npos) return std::nullopt;
    for (std::string_view prefix : {"http://", "https://", "mailto:", "www."}) {
        if (text.size() <= prefix.size() || !base::equalFold(text.substr(0, prefix.size()), prefix)) continue;
        return prefix == "www." ? "http://" + std::string(text) : std::string(text);
    }
    return std::nullopt;
}

// The stretch [from, to) of raw outside field codes: the runs in it that OneNote marks as a
// link without a code show one when their text is an address.
void addPlainText(std::string_view raw, std::size_t from, std::size_t to, const std::vector<TextRun>& runs,
                  const std::vector<std::size_t>& ends, std::vector<Link>& links, std::vector<Shown>& shown) {
    std::size_t at = from;
    for (std::size_t r = 0; r < runs.size() && at < to;) {
        const std::size_t start = r ? ends[r - 1] : 0;
        if (ends[r] <= at || !runs[r].hyperlink || runs[r].hidden) {
            ++r;
            continue;
        }
        // The link runs that follow one another, within the stretch.
        std::size_t end = ends[r];
        while (r + 1 < runs.size() && runs[r + 1].hyperlink && !runs[r + 1].hidden) end = ends[++r];
        ++r;
        const std::size_t a = std::max(start, at), b = std::min(end, to);
        auto target = a < b ? addressTarget(base::trimSpace(raw.substr(a, b - a))) : std::nullopt;
        if (!target) continue;
        if (a > at) shown.push_back({at, a, std::nullopt});
        links.push_back(Link{std::string(base::trimSpace(raw.substr(a, b - a))), std::move(*target)});
        addLinkText(raw, a, b, links.size() - 1, shown);
        at = b;
    }
    if (to > at) shown.push_back({at, to, std::nullopt});
}

// The stretches of raw that show, in order, with the links they show appended to links.
std::vector<Shown> shownText(std::string_view raw, const std::vector<TextRun>& runs,
                             std::vector<Link>& links) {
    const bool marked =
        std::any_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.hyperlink && !r.hidden; });
    if (!marked && raw.find(kFieldMark) == std::string_view::npos) return {{0, raw.size(), std::nullopt}};
    std::vector<Shown> shown;
    const std::vector<std::size_t> ends = runEndsInBytes(raw, runs);
    // The run holding the byte at `at`, or runs.size() past the last known run end.
    auto runAt = [&](std::size_t at) {
        return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    };
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t mark = std::min(raw.find(kFieldMark, pos), raw.size());
        if (mark > pos) addPlainText(raw, pos, mark, runs, ends, links, shown);
        if (mark == raw.size()) break;
        const std::size_t next = std::min(raw.find(kFieldMark, mark + kFieldMark.size()), raw.size());
        auto code = hyperlinkCode(raw, mark + kFieldMark.size());
        // The code's text reaches at least to the end of the hidden run it begins in.
        std::size_t codeEnd = code ? code->second : mark + kFieldMark.size();
        if (std::size_t r = runAt(mark); r < runs.size() && runs[r].hidden)
            codeEnd = std::max(codeEnd, ends[r]);
        codeEnd = std::min(codeEnd, next);
        if (!code) {
            pos = codeEnd;
            continue;
        }
        // The visible text: the run after the code and the link runs that follow it.
        std::size_t shownEnd = next;
        if (std::size_t r = runAt(codeEnd); r < runs.size()) {
            shownEnd = ends[r];
            while (r + 1 < runs.size() && runs[r + 1].hyperlink && !runs[r + 1].hidden) shownEnd = ends[++r];
            shownEnd = std::min(shownEnd, next);
        }
        const std::string_view linkText = base::trimSpace(raw.substr(codeEnd, shownEnd - codeEnd));
        if (!linkText.empty() && !code->first.empty()) {
            links.push_back(Link{std::string(linkText), std::move(code->first)});
            addLinkText(raw, codeEnd, shownEnd, links.size() - 1, shown);
        } else if (shownEnd > codeEnd) {
            shown.push_back({codeEnd, shownEnd, std::nullopt});
        }
        pos = shownEnd;
    }
    return shown;
}

// The runs' formats over the shown text: each shown stretch is cut where a run ends.
std::vector<Run> formatsOfShown(std::string_view raw, const std::vector<TextRun>& runs,
                                const std::vector<Shown>& shown, const std::vector<Link>& links) {
    static const RunFormat plain;
    const std::vector<std::size_t> ends = runEndsInBytes(raw, runs);
    std::vector<Run> out;
    std::size_t r = 0, visible = 0;
    for (const Shown& piece : shown) {
        for (std::size_t at = piece.from; at < piece.to;) {
            while (r < ends.size() && ends[r] <= at) ++r;
            const std::size_t stop = r < ends.size() ? std::min(piece.to, ends[r]) : piece.to;
            visible += stop - at;
            Run run{visible, r < runs.size() ? runs[r].format : plain,
                    piece.link ? links[*piece.link].href : std::string()};
            if (!out.empty() && out.back().format == run.format && out.back().href == run.href)
                out.back().end = visible;
            else
                out.push_back(std::move(run));
            at = stop;
        }
    }
    return out;
}

}  // namespace

Paragraph visibleText(std::string_view raw, const std::vector<TextRun>& runs, bool withRuns) {
    Paragraph out;
    const std::vector<Shown> shown = shownText(raw, runs, out.links);
    for (const Shown& piece : shown) out.text.append(raw.substr(piece.from, piece.to - piece.from));
    if (withRuns) out.runs = formatsOfShown(raw, runs, shown, out.links);
    return out;
}

std::size_t wrappedLineCount(std::string_view text, std::size_t perLine) {
    perLine = std::max<std::size_t>(perLine, 1);
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view part = text.substr(start, end - start);
        ++count;
        for (;;) {
            const std::string_view head = part.substr(0, prefixBytes(part, perLine + 1));
            if (codePointLength(head) <= perLine) break;
            std::size_t cut = head.rfind(' ');
            if (cut == std::string_view::npos || cut == 0 || head.find_first_not_of(' ') >= cut)
                cut = prefixBytes(part, perLine);  // a word longer than the line
            part.remove_prefix(cut);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            ++count;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return count;
}

// Stored offsets are in half inches, and the factor 0.5 turns them into inches: 3 moves by 1.5. A
// missing or NaN offset leaves its coordinate alone.
std::pair<double, double> offsets(const Object& o, double x, double y) {
    if (auto h = o.f32(pOffsetFromParentHoriz); h && !std::isnan(*h)) x += 0.5 * *h;
    if (auto v = o.f32(pOffsetFromParentVert); v && !std::isnan(*v)) y += 0.5 * *v;
    return {x, y};
}

std::string richText(const Object& o) {
    std::string text = o.str(pRichEditTextUnicode);
    if (!text.empty()) {
        // Vertical tabs are line breaks inside a paragraph. One character replaces one, so the
        // positions in the paragraph's run index stay valid.
        for (char& c : text)
            if (c == '\v') c = '\n';
        return text;
    }
    // The one-byte form counts only when there is no Unicode text. It ends at the first zero byte,
    // and bytes from 0x80 on become two UTF-8 bytes with the same code point: 0xE9 gives C3 A9.
    const PropValue* ascii = o.prop(pTextExtendedAscii);
    if (!ascii) return {};
    for (std::uint8_t b : ascii->bytes) {
        if (b == 0) break;
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

// Tells the type from the leading bytes. Each length test must come before its `is` call, which
// doesn't check bounds itself. An empty result makes image() fall back on the stored extension.
std::string sniffExt(Span d) {
    auto is = [&](std::size_t at, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (d[at + i] != static_cast<std::uint8_t>(s[i])) return false;
        return true;
    };
    std::size_t n = d.size();
    if (n > 8 && is(1, "PNG")) return ".png";
    if (n > 3 && d[0] == 0xFF && d[1] == 0xD8) return ".jpg";
    if (n > 6 && is(0, "GIF")) return ".gif";
    if (n > 2 && is(0, "BM")) return ".bmp";
    if (n > 4 && is(0, "%PDF")) return ".pdf";
    if (n > 12 && is(8, "WEBP")) return ".webp";
    if (n > 4) {
        std::uint32_t key = d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
        if (key == 1 || key == 0x9AC6CDD7) return ".emf";
    }
    return {};
}

// Once a charge fails, complete_ stays false for the page; readPage passes that on and
// ParseSection turns it into a warning.
bool PageBuilder::spend(std::uint64_t units) {
    if (budget_.spend(units)) return true;
    complete_ = false;
    return false;
}

// Charged by the number of references. When the budget can't pay, the list comes back empty, so
// callers' loops simply find no children.
std::vector<ExGuid> PageBuilder::refs(const Object& o, std::uint32_t id) {
    auto out = o.refs(id);
    if (!spend(out.size())) return {};
    return out;
}

// Refuses an id that is already in seen_, which stops objects that refer back to themselves, and
// nesting that goes too deep for the recursion. Callers must match a true result with leave(), and
// must not call leave() after a false one.
bool PageBuilder::enter(const ExGuid& id) {
    if (depth_ > maxEnterDepth || seen_.count(id)) return false;
    seen_.insert(id);
    ++depth_;
    return true;
}

// Returns the height in inches, 0 for objects that are missing, refused or of an unhandled type.
// The object's own offsets apply to children of the page; inside an outline, element() passes
// false because the running position places them.
double PageBuilder::content(bool applyOffsets, double x, double y, const ExGuid& id) {
    if (!spend(1)) return 0;
    const Object* o = get(id);
    if (!o || !enter(id)) return 0;
    if (applyOffsets) std::tie(x, y) = offsets(*o, x, y);
    double extent = 0;
    switch (o->jcid) {
        case jcidOutlineNode:
            extent = outline(*o, x, y);
            break;
        case jcidRichTextOENode:
            extent = 0.25;
            break;
        case jcidImageNode:
            extent = image(*o, x, y);
            break;
        case jcidInkContainer:
            extent = inkRec(*o, 0, x, y);
            break;
        case jcidTableNode:
            extent = table(*o, x, y);
            break;
        case jcidEmbeddedFileNode:
            file(*o, x, y);
            extent = 0.3;
            break;
        default:
            break;
    }
    leave();
    return extent;
}

void PageBuilder::Blocks::line(Paragraph text, ParagraphFormat format, int level, double y) {
    // A block starts at its first paragraph's level; the paragraphs after it are indented from there.
    if (current.lines.empty()) {
        firstLevel = level;
        current.x = x + kIndentStep * level;
        current.y = y;
        current.w = w > 0 ? std::max(w - kIndentStep * level, 0.0) : 0;
    }
    format.indent = std::max(level - firstLevel, 0);
    format.runs = std::move(text.runs);
    current.lines.push_back(std::move(text.text));
    current.formats.push_back(std::move(format));
    for (Link& link : text.links) current.links.push_back(std::move(link));
}

void PageBuilder::Blocks::cut() {
    if (!current.lines.empty()) done.push_back(std::move(current));
    // A moved-from block has no dependable contents, so a fresh one takes its place.
    current = Text{};
}

// Text lines from consecutive elements gather in one block until something else takes up height
// between them. The final cut() stores the last block, which would otherwise be lost.
double PageBuilder::outline(const Object& o, double x, double y) {
    Blocks blocks;
    blocks.x = x;
    if (auto w = o.f32(pLayoutMaxWidth)) blocks.w = 0.5 * *w;
    double running = y;
    for (const ExGuid& id : refs(o, pElementChildNodes)) running += element(0, blocks, x, running, id);
    blocks.cut();
    for (Text& block : blocks.done) page_.texts.push_back(std::move(block));
    return running - y;
}

double PageBuilder::element(int level, Blocks& blocks, double x, double y, const ExGuid& id) {
    if (!spend(1)) return 0;
    const Object* o = get(id);
    if (!o || !enter(id)) return 0;
    double running = y;
    if (o->jcid == jcidOutlineElementNode) {
        // The element's list marker goes on its first paragraph.
        std::optional<ListItem> marker = list(*o);
        for (const ExGuid& child : refs(*o, pContentChildNodes)) {
            const Object* c = get(child);
            if (c && c->jcid == jcidRichTextOENode) {
                Paragraph text = paragraph(*c);
                ParagraphFormat format = paragraphFormat(*c);
                format.list = std::exchange(marker, std::nullopt);
                const double height = paragraphHeight(text.text, level, blocks.w);
                if (spend(text.text.size())) blocks.line(std::move(text), std::move(format), level, running);
                running += height;
            } else if (const double extent = content(false, x + kIndentStep * level, running, child);
                       extent > 0) {
                blocks.cut();
                running += extent;
            }
        }
        for (const ExGuid& child : refs(*o, pElementChildNodes))
            running += element(level + 1, blocks, x, running, child);
    } else if (o->jcid == jcidOutlineGroup) {
        for (const ExGuid& child : refs(*o, pElementChildNodes))
            running += element(level, blocks, x, running, child);
    }
    leave();
    return running - y;
}

double PageBuilder::table(const Object& o, double x, double y) {
    Text block;
    block.x = x;
    block.y = y;
    block.colW = columnWidths(o);
    block.borders = !o.prop(pTableBordersVisible) || flag(o, pTableBordersVisible);
    double running = y;
    for (const ExGuid& rowID : refs(o, pElementChildNodes)) {
        if (!spend(1)) break;
        const Object* row = get(rowID);
        if (!row || !enter(rowID)) continue;
        running += tableRow(*row, x, running, block);
        leave();
    }
    if (!block.lines.empty()) page_.texts.push_back(std::move(block));
    return running - y;
}

namespace {

// The paragraphs' texts without their surrounding spaces, the empty ones left out.
std::string joinKept(const std::vector<std::string>& paras, std::string_view between) {
    std::string text;
    for (const std::string& s : paras) {
        const std::string_view kept = base::trimSpace(s);
        if (kept.empty()) continue;
        if (!text.empty()) text += between;
        text += kept;
    }
    return text;
}

// A cell's paragraphs as joinKept keeps them: without their surrounding spaces (their runs
// cut to match), the empty ones left out; indents counted from the least indented one.
std::vector<CellParagraph> keptParagraphs(const std::vector<std::string>& paras,
                                          std::vector<ParagraphFormat>& formats) {
    std::vector<CellParagraph> out;
    int least = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < paras.size() && i < formats.size(); ++i) {
        const std::string_view kept = base::trimSpace(paras[i]);
        if (kept.empty()) continue;
        const std::size_t lead = static_cast<std::size_t>(kept.data() - paras[i].data());
        ParagraphFormat format = std::move(formats[i]);
        for (Run& run : format.runs) run.end = run.end > lead ? std::min(run.end - lead, kept.size()) : 0;
        least = std::min(least, format.indent);
        out.push_back({std::string(kept), std::move(format)});
    }
    for (CellParagraph& p : out) p.format.indent -= least;
    return out;
}

}  // namespace

double PageBuilder::tableRow(const Object& row, double x, double y, Text& block) {
    std::vector<std::string> cells;
    std::vector<std::vector<CellParagraph>> cellParas;
    std::vector<std::optional<std::uint32_t>> shades;
    double height = kLineHeight, left = x;
    for (const ExGuid& cellID : refs(row, pElementChildNodes)) {
        const Object* cell = get(cellID);
        if (!cell) cell = &emptyObject;
        const double width = cells.size() < block.colW.size() ? block.colW[cells.size()] : 0;
        CellPlace place{left, y, width};
        std::vector<std::string> paras;
        std::vector<ParagraphFormat> formats;
        // Each of the cell's children is a walk of its own (see outlineText).
        for (const ExGuid& id : refs(*cell, pElementChildNodes)) {
            std::unordered_set<ExGuid, IdHash> seen;
            textWalk(0, id, seen, paras, &block.links, &place, &formats);
        }
        height = std::max(height, place.height);
        cells.push_back(joinKept(paras, "\n"));
        cellParas.push_back(keptParagraphs(paras, formats));
        shades.push_back(colorRef(*cell, pCellShadingColor));
        left += width > 0 ? width : kColumnWidth;
    }
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) (line += i ? "  |  " : "") += cells[i];
    if (spend(line.size())) {
        block.lines.push_back(std::move(line));
        block.cells.push_back(std::move(cells));
        block.cellParas.push_back(std::move(cellParas));
        block.shade.push_back(std::move(shades));
        block.rowH.push_back(height);
    }
    return height;
}

std::vector<double> PageBuilder::columnWidths(const Object& table) {
    // A count of columns, then each column's width in half inches as an IEEE single.
    const Span raw = table.bytes(pTableColumnWidths);
    if (raw.empty()) return {};
    const std::size_t count = std::min<std::size_t>(raw[0], (raw.size() - 1) / 4);
    std::vector<double> widths;
    for (std::size_t at = 1; widths.size() < count; at += 4) {
        const auto bits = static_cast<std::uint32_t>(raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 |
                                                     static_cast<std::uint32_t>(raw[at + 3]) << 24);
        const double half = std::bit_cast<float>(bits);
        if (!(half > 0 && half <= kMaxColumnHalfInches)) return {};  // damage: no width is trusted
        widths.push_back(0.5 * half);
    }
    return widths;
}

std::string PageBuilder::nestedTable(int level, const Object& table, std::unordered_set<ExGuid, IdHash>& seen,
                                     std::vector<Link>* links, CellPlace& cell) {
    const std::vector<double> widths = columnWidths(table);
    std::vector<std::string> rows;
    for (const ExGuid& rowID : refs(table, pElementChildNodes)) {
        const Object* row = get(rowID);
        if (!row || !spend(1) || !seen.insert(rowID).second) continue;
        std::vector<std::string> cells;
        double height = kLineHeight, left = cell.x;
        for (const ExGuid& cellID : refs(*row, pElementChildNodes)) {
            const Object* inner = get(cellID);
            if (!inner || !seen.insert(cellID).second) continue;
            const double width = cells.size() < widths.size() ? widths[cells.size()] : 0;
            CellPlace place{left, cell.y + cell.height, width};
            std::vector<std::string> paras;
            for (const ExGuid& id : refs(*inner, pElementChildNodes))
                textWalk(level + 1, id, seen, paras, links, &place);
            cells.push_back(joinKept(paras, " "));
            height = std::max(height, place.height);
            left += width > 0 ? width : kColumnWidth;
        }
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) (line += i ? " | " : "") += cells[i];
        rows.push_back(std::move(line));
        cell.height += height;
    }
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) (text += i ? "\n" : "") += rows[i];
    return text;
}

std::vector<std::string> PageBuilder::outlineText(int level, const ExGuid& id, std::vector<Link>* links) {
    // Each object counts once per walk: a crafted file that lists the same children again
    // and again at every level would otherwise make the walk grow exponentially.
    std::unordered_set<ExGuid, IdHash> seen;
    std::vector<std::string> out;
    textWalk(level, id, seen, out, links);
    return out;
}

void PageBuilder::textWalk(int level, const ExGuid& id, std::unordered_set<ExGuid, IdHash>& seen,
                           std::vector<std::string>& out, std::vector<Link>* links, CellPlace* cell,
                           std::vector<ParagraphFormat>* formats) {
    if (!spend(1)) return;
    const Object* o = get(id);
    if (!o || level > maxTextLevel || !seen.insert(id).second) return;
    switch (o->jcid) {
        case jcidOutlineNode:
        case jcidOutlineGroup:
            for (const ExGuid& child : refs(*o, pElementChildNodes))
                textWalk(level + 1, child, seen, out, links, cell, formats);
            break;
        case jcidOutlineElementNode: {
            // The element's list marker goes on its first paragraph, as in an outline.
            const std::size_t first = formats ? formats->size() : 0;
            for (const ExGuid& child : refs(*o, pContentChildNodes))
                textWalk(level + 1, child, seen, out, links, cell, formats);
            if (formats && formats->size() > first) (*formats)[first].list = list(*o);
            for (const ExGuid& child : refs(*o, pElementChildNodes))
                textWalk(level + 1, child, seen, out, links, cell, formats);
            break;
        }
        case jcidRichTextOENode: {
            Paragraph text = paragraph(*o);
            if (cell) cell->height += paragraphHeight(text.text, 0, cell->w);
            if (text.text.empty() || !spend(text.text.size())) break;
            out.push_back(std::move(text.text));
            if (formats) {
                ParagraphFormat& format = formats->emplace_back(paragraphFormat(*o));
                format.runs = std::move(text.runs);
                format.indent = level;
            }
            if (links) links->insert(links->end(), text.links.begin(), text.links.end());
            break;
        }
        case jcidImageNode:
        case jcidEmbeddedFileNode:
        case jcidInkContainer:
            if (cell) cell->height += content(false, cell->x, cell->y + cell->height, id);
            break;
        case jcidTableNode:
            if (cell) {
                std::string text = nestedTable(level, *o, seen, links, *cell);
                if (!text.empty() && spend(text.size())) {
                    out.push_back(std::move(text));
                    if (formats) formats->push_back({.indent = level});
                }
            }
            break;
        default:
            break;
    }
}

double PageBuilder::image(const Object& o, double x, double y) {
    const Object* data = nullptr;
    for (std::uint32_t container : {pPictureContainer, pWebPictureContainer14}) {
        auto ids = refs(o, container);
        if (ids.empty()) continue;
        const Object* d = get(ids.front());
        if (d && !d->fileData.empty()) {
            data = d;
            break;
        }
    }
    auto layoutW = o.f32(pLayoutMaxWidth), layoutH = o.f32(pLayoutMaxHeight);
    double w = 0, h = 0;
    if (layoutW && layoutH && positive(*layoutW) && positive(*layoutH)) {
        w = *layoutW;
        h = *layoutH;
    } else {
        w = layoutW && positive(*layoutW) ? *layoutW : o.f32(pPictureWidth).value_or(0);
        h = layoutH && positive(*layoutH) ? *layoutH : o.f32(pPictureHeight).value_or(0);
    }
    w *= 0.5;
    h *= 0.5;
    if (!data) return h;
    if (!(w > 0) || !(h > 0)) {
        w = 4;
        h = 3;
    }
    Image img;
    img.x = x;
    img.y = y;
    img.w = w;
    img.h = h;
    img.data = data->fileData;
    img.ext = sniffExt(data->fileData);
    if (img.ext.empty()) img.ext = data->fileExt;
    for (char& c : img.ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    img.background = flag(o, pIsBackground);
    img.printout = o.prop(pDisplayedPageNumber) != nullptr;
    img.alt = std::string(base::trimSpace(o.str(pImageAltText)));
    page_.images.push_back(std::move(img));
    return h;
}

namespace {

// The format of a run from its formatting object; sizes and colours the file leaves
// automatic stay unset.
RunFormat runFormat(const Object& style) {
    RunFormat f;
    f.bold = flag(style, pBold);
    f.italic = flag(style, pItalic);
    f.underline = flag(style, pUnderline);
    f.strike = flag(style, pStrikethrough);
    f.superscript = flag(style, pSuperscript);
    f.subscript = flag(style, pSubscript);
    f.font = style.str(pFont);
    if (auto half = style.u32(pFontSize); half && *half > 0 && *half <= 2 * kMaxPoints)
        f.points = *half / 2.0;
    f.color = colorRef(style, pFontColor);
    f.highlight = colorRef(style, pHighlight);
    return f;
}

// The page file's name for a paragraph style of OneNote; "" for plain paragraphs.
std::string styleName(std::string_view id) {
    if (id == "PageTitle") return "title";
    static constexpr std::string_view kKept[] = {"h1", "h2", "h3", "h4", "h5", "h6", "quote", "code"};
    for (std::string_view kept : kKept)
        if (id == kept) return std::string(id);
    return {};
}

Align alignment(std::optional<std::uint32_t> value) {
    if (value == 1) return Align::center;
    if (value == 2) return Align::right;
    return Align::left;
}

// A number list node's marker. Its format is a counted string: the first unit gives the
// length, U+FFFD followed by a numbering format code stands for the number, all else is
// written as it stands; without a number the string is the bullet.
ListItem listItem(const Object& node) {
    const Span raw = node.bytes(pNumberListFormat);
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        units.push_back(static_cast<std::uint16_t>(raw[i] | raw[i + 1] << 8));
    if (!units.empty()) units.erase(units.begin(), units.begin() + 1);  // the length
    ListItem item;
    if (auto start = node.u32(pListRestart); start && *start < 1000000) item.start = static_cast<int>(*start);
    const auto number = std::find(units.begin(), units.end(), 0xFFFD);
    if (number != units.end()) {
        item.numbered = true;
        // Numbering format codes: 1 and 2 Roman numerals, 3 and 4 letters, all else digits.
        const std::uint16_t code = number + 1 != units.end() ? number[1] : 0;
        static constexpr std::string_view kNumbers[] = {"1", "I", "i", "A", "a"};
        const std::string_view shown = code < 5 ? kNumbers[code] : "1";
        const bool paren = number + 2 < units.end() && number[2] == ')' && shown == "1";
        item.format = std::string(shown) + (paren ? ")" : ".");
        return item;
    }
    // Symbol fonts' bullets sit in the private use area: shown as the common bullet.
    const bool symbol = !units.empty() && units[0] >= 0xF000 && units[0] <= 0xF0FF;
    if (!symbol && raw.size() > 2) item.glyph = utf16String(raw.subspan(2));
    if (item.glyph.empty()) item.glyph = "\u2022";
    return item;
}

// Seconds from 1970 to 1980, where the file's 32-bit times count from.
constexpr std::int64_t kTime32Epoch = 315532800;

// Note tag shapes that are check boxes: the green, yellow and blue check boxes (plain, with a
// star, an exclamation mark or an arrow) and the follow-up flags of task tags.
bool checkBoxShape(std::uint32_t shape) {
    return (shape >= 1 && shape <= 12) || (shape >= 89 && shape <= 93);
}

// A tag's state tells a check box too: only a check box is ever not completed, and only a
// check box is completed at another time than it was made.
NoteTag tagState(const PropSet& state, NoteTag tag) {
    const auto value = [&](std::uint32_t id) -> std::optional<std::uint64_t> {
        const PropValue* v = state.find(id);
        return v ? std::optional(v->u) : std::nullopt;
    };
    if (auto shape = value(pNoteTagShape))
        tag.shape = static_cast<std::uint32_t>(*shape);  // a task tag's own
    const bool completed = (value(pActionItemStatus).value_or(1) & 1) != 0;
    const auto created = value(pNoteTagCreated), finished = value(pNoteTagCompleted);
    tag.checkable = checkBoxShape(tag.shape) || !completed || (created && finished && *created != *finished);
    tag.done = tag.checkable && completed;
    if (tag.done && finished && *finished != 0)
        tag.doneAt = kTime32Epoch + static_cast<std::int64_t>(*finished);
    return tag;
}

}  // namespace

std::optional<NoteTag> PageBuilder::noteTag(const Object& o) {
    const PropValue* states = o.prop(pNoteTagStates);
    if (!states || states->type != ptPropValues) return std::nullopt;
    std::optional<NoteTag> first;
    for (std::size_t i = 0; i < states->sets.size() && spend(1); ++i) {
        NoteTag tag;
        // A normal tag's label and shape are in its shared definition.
        for (const ExGuid& id : o.refs(pNoteTagStates, i, pNoteTagDefinitionOid)) {
            if (const Object* definition = get(id)) {
                tag.label = definition->str(pNoteTagLabel);
                tag.shape = definition->u32(pNoteTagShape).value_or(0);
            }
        }
        tag = tagState(states->sets[i], std::move(tag));
        if (tag.checkable) return tag;  // a paragraph's check box is the tag it shows first
        if (!first) first = std::move(tag);
    }
    return first;
}

ParagraphFormat PageBuilder::paragraphFormat(const Object& o) {
    ParagraphFormat f;
    std::optional<std::uint32_t> align = o.u32(pParagraphAlignment);
    for (const ExGuid& id : refs(o, pParagraphStyle)) {
        if (const Object* style = get(id)) {
            f.style = styleName(style->str(pParagraphStyleId));
            if (!align) align = style->u32(pParagraphAlignment);
        }
        break;
    }
    f.align = alignment(align);
    f.tag = noteTag(o);
    return f;
}

std::optional<ListItem> PageBuilder::list(const Object& element) {
    for (const ExGuid& id : refs(element, pListNodes))
        if (const Object* node = get(id)) return listItem(*node);
    return std::nullopt;
}

Paragraph PageBuilder::paragraph(const Object& o) {
    std::string raw = richText(o);
    // Formatting runs: each index is the end of one run, and the last run reaches the end of
    // the paragraph. They tell a run's format, and where a field code's hidden text and a
    // link's visible text end.
    std::vector<TextRun> runs;
    const Span index = o.bytes(pTextRunIndex);
    for (const ExGuid& styleID : refs(o, pTextRunFormatting)) {
        TextRun run;
        const std::size_t i = runs.size() * 4;
        run.end = i + 4 <= index.size() ? (index[i] | index[i + 1] << 8 | index[i + 2] << 16 |
                                           static_cast<std::size_t>(index[i + 3]) << 24)
                                        : std::string::npos;
        if (const Object* style = get(styleID)) {
            run.hidden = flag(*style, pHidden);
            run.hyperlink = flag(*style, pHyperlink);
            run.format = runFormat(*style);
        }
        runs.push_back(run);
        if (run.end == std::string::npos) break;
    }
    return visibleText(raw, runs, true);
}

// Adds nothing when the file's data is missing or empty, though content() still counts 0.3 inch
// for it.
void PageBuilder::file(const Object& o, double x, double y) {
    auto ids = refs(o, pEmbeddedFileContainer);
    if (ids.empty()) return;
    const Object* data = get(ids.front());
    if (!data || data->fileData.empty()) return;
    std::string name = std::string(base::trimSpace(o.str(pEmbeddedFileName)));
    if (name.empty()) name = "attachment" + data->fileExt;
    page_.files.push_back(Attachment{std::move(name), data->fileData, x, y});
}

namespace {

// The page's date and time as its title block shows them: the paragraphs of the outline
// after the one holding the title.
void dateAndTime(PageBuilder& b, const Space& space, const Object& pageNode, Page& page) {
    auto structure = b.refs(pageNode, pStructureElementChildNodes);
    const Object* titleNode = structure.empty() ? nullptr : space.find(structure.front());
    if (!titleNode) return;
    bool titleSeen = false;
    for (const ExGuid& id : b.refs(*titleNode, pElementChildNodes)) {
        const auto texts = b.outlineText(0, id);
        if (texts.empty()) continue;
        if (!std::exchange(titleSeen, true)) continue;
        page.date = std::string(base::trimSpace(texts[0]));
        if (texts.size() > 1) page.time = std::string(base::trimSpace(texts[1]));
        return;
    }
}

// Seconds from 1601, where FILETIME counts from in tenths of microseconds, to 1970.
constexpr std::int64_t kFileTimeEpoch = 11644473600;

// When the page was made: the metadata's creation stamp (a FILETIME), else the page's own
// (a Time32). A stamp of 0 is no time.
std::optional<std::int64_t> creationTime(const Object* meta, const Object& pageNode) {
    if (const PropValue* stamp = meta ? meta->prop(pTopologyCreationTimeStamp) : nullptr; stamp && stamp->u)
        return static_cast<std::int64_t>(stamp->u / 10000000) - kFileTimeEpoch;
    if (auto stamp = pageNode.u32(pCreationTimeStamp); stamp && *stamp)
        return kTime32Epoch + static_cast<std::int64_t>(*stamp);
    return std::nullopt;
}

// A page read within the section's budget; complete turns false when the budget ran out.
Result<std::optional<Page>> readPage(const Space* space, WorkBudget& budget, bool& complete) {
    Page page;
    const Object* meta = space ? root(*space, roleMetadata) : nullptr;
    if (meta) {
        if (flag(*meta, pIsDeletedGraphSpaceContent)) return std::optional<Page>();
        page.title = std::string(base::trimSpace(visibleText(meta->str(pCachedTitleString)).text));
        if (auto level = meta->u32(pPageLevel); level && *level >= 1 && *level <= 9)
            page.level = static_cast<int>(*level) - 1;
    }
    PageBuilder b(space, page, budget);
    const Object* manifest = space ? root(*space, roleContent) : nullptr;
    if (!manifest) return makeError("page has no content");
    auto children = b.refs(*manifest, pContentChildNodes);
    if (children.empty()) return makeError("page manifest has no page");
    const Object* node = space->find(children.front());
    if (!node || node->jcid != jcidPageNode) return makeError("page object is missing");
    if (page.title.empty())
        page.title = std::string(base::trimSpace(visibleText(node->str(pCachedTitleStringFromPage)).text));

    if (page.title.empty()) {
        auto structure = b.refs(*node, pStructureElementChildNodes);
        const Object* titleNode = structure.empty() ? nullptr : space->find(structure.front());
        for (const ExGuid& id : titleNode ? b.refs(*titleNode, pElementChildNodes) : std::vector<ExGuid>{}) {
            auto texts = b.outlineText(0, id);
            if (!texts.empty()) {
                page.title = std::string(base::trimSpace(texts.front()));
                break;
            }
        }
    }
    dateAndTime(b, *space, *node, page);
    page.created = creationTime(meta, *node);
    for (const ExGuid& id : b.refs(*node, pElementChildNodes)) b.content(true, 0, 0, id);
    complete = b.complete();
    return std::optional<Page>(std::move(page));
}

}  // namespace

// Reads one page with a budget of its own. The result doesn't tell whether that budget ran out.
Result<std::optional<Page>> parsePage(const Space* space) {
    WorkBudget budget;
    bool complete = true;
    return readPage(space, budget, complete);
}

Result<Section> ParseSection(const Store& store, std::string_view fileName, std::uint64_t budgetUnits) {
    if (!store.isSection()) return makeError("onenote: not a section file");
    auto rootSpace = store.spaces.find(store.root);
    if (rootSpace == store.spaces.end()) return makeError("onenote: section has no content");
    const Space& space = rootSpace->second;
    Section section;
    section.name = withoutOneSuffix(std::string(fileName));
    if (const Object* meta = root(space, roleMetadata)) {
        // A display name that isn't blank replaces the file name.
        std::string display = std::string(base::trimSpace(meta->str(pSectionDisplayName)));
        if (!display.empty()) section.name = withoutOneSuffix(display);
    }
    const Object* sectionNode = root(space, roleContent);
    if (!sectionNode || sectionNode->jcid != jcidSectionNode)
        return makeError("onenote: section has no content");

    WorkBudget budget(budgetUnits);
    for (const ExGuid& id : sectionNode->refs(pElementChildNodes)) {
        const Object* series = space.find(id);
        if (!series || series->jcid != jcidPageSeriesNode) continue;
        for (const CellID& cell : series->spaceRefs(pChildGraphSpaceElementNodes)) {
            // Checked before a page is begun: pages already read are returned with one warning
            // instead of an error for each page left.
            if (budget.exhausted()) {
                section.warnings.push_back("some pages were left out: the section holds too much to read");
                return section;
            }
            auto pageSpace = store.spaces.find(cell);
            if (pageSpace == store.spaces.end()) {
                section.warnings.push_back("a page is missing from the file");
                continue;
            }
            bool complete = true;
            auto page = readPage(&pageSpace->second, budget, complete);
            if (!complete)
                section.warnings.push_back("a page was cut short: the section holds too much to read");
            // A page that fails costs one warning and the loop goes on. A result that holds no
            // page is a deleted one and is passed over.
            if (!page) {
                section.warnings.push_back("a page could not be read: " + page.error().message);
            } else if (*page) {
                section.pages.push_back(std::move(**page));
            }
        }
    }
    return section;
}

}  // namespace onenote
