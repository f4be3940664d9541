#include "pagefile/content.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "base/base64.h"
#include "base/text.h"
#include "json/document.h"

namespace pagefile {
namespace {

using json::Value;

std::string_view stringOr(const Value& object, std::string_view key, std::string_view fallback = {}) {
    const std::optional<Value> value = object.find(key);
    const std::optional<std::string_view> text = value ? value->string() : std::nullopt;
    return text ? *text : fallback;
}

bool flag(const Value& object, std::string_view key) {
    const std::optional<Value> value = object.find(key);
    return value && value->boolean().value_or(false);
}

std::optional<double> finiteNumber(const Value& object, std::string_view key) {
    const std::optional<Value> value = object.find(key);
    const std::optional<double> n = value ? value->number() : std::nullopt;
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// A whole number from 0 to `max`; none for anything else.
std::optional<int> count(const Value& object, std::string_view key, int max) {
    const std::optional<double> n = finiteNumber(object, key);
    if (!n || *n < 0 || *n > max || *n != std::floor(*n)) return std::nullopt;
    return static_cast<int>(*n);
}

// --- Paragraphs -----------------------------------------------------------------------

Style styleOf(std::string_view name) {
    static constexpr std::pair<std::string_view, Style> kStyles[] = {
        {"title", Style::title}, {"h1", Style::h1},       {"h2", Style::h2},
        {"h3", Style::h3},       {"h4", Style::h4},       {"h5", Style::h5},
        {"h6", Style::h6},       {"quote", Style::quote}, {"code", Style::code}};
    for (const auto& [key, style] : kStyles)
        if (key == name) return style;
    return Style::p;
}

Align alignOf(std::string_view name) {
    if (name == "center") return Align::center;
    if (name == "right") return Align::right;
    return Align::left;
}

List listOf(const Value& paragraph) {
    const std::optional<Value> list = paragraph.find("list");
    if (!list || !list->isObject()) return {};
    const std::string_view type = stringOr(*list, "type");
    if (type == "bullet") return {ListType::bullet, "1.", 0};
    if (type != "number") return {};
    static constexpr std::string_view kFormats[] = {"1.", "1)", "a.", "a)", "A.",
                                                    "A)", "i.", "i)", "I.", "I)"};
    const std::string_view format = stringOr(*list, "format", "1.");
    const bool known = std::ranges::find(kFormats, format) != std::end(kFormats);
    return {ListType::number, std::string(known ? format : "1."), count(*list, "start", 1 << 30).value_or(0)};
}

Tag tagOf(const Value& paragraph) {
    const std::optional<Value> tag = paragraph.find("tag");
    if (!tag || !tag->isObject()) return {};
    const std::string_view type = stringOr(*tag, "type");
    Tag out{TagType::other, false, std::string(stringOr(*tag, "label")),
            count(*tag, "shape", 1 << 16).value_or(0)};
    if (type == "todo") {
        out.type = TagType::todo;
        out.done = flag(*tag, "done");
    } else if (type == "important") {
        out.type = TagType::important;
    } else if (type == "question") {
        out.type = TagType::question;
    }
    return out;
}

// A run is an object with a "t" string; anything else makes the paragraphs unreadable.
std::optional<Run> runOf(const Value& run) {
    const std::optional<Value> t = run.find("t");
    if (!t || !t->string()) return std::nullopt;
    Run out;
    out.text = *t->string();
    out.bold = flag(run, "b");
    out.italic = flag(run, "i");
    out.underline = flag(run, "u");
    out.strike = flag(run, "s");
    out.sub = flag(run, "sub");
    out.sup = flag(run, "sup");
    out.font = stringOr(run, "font");
    out.color = stringOr(run, "color");
    out.mark = stringOr(run, "mark");
    out.href = stringOr(run, "href");
    return out;
}

std::optional<Paragraph> paragraphOf(const Value& paragraph) {
    const std::optional<Value> runs = paragraph.find("runs");
    if (!runs || !runs->isArray()) return std::nullopt;
    Paragraph out;
    for (std::size_t i = 0; i < runs->size(); ++i) {
        std::optional<Run> run = runOf((*runs)[i]);
        if (!run) return std::nullopt;
        out.runs.push_back(std::move(*run));
    }
    out.style = styleOf(stringOr(paragraph, "style"));
    out.align = alignOf(stringOr(paragraph, "align"));
    out.indent = count(paragraph, "indent", 64).value_or(0);
    out.list = listOf(paragraph);
    out.tag = tagOf(paragraph);
    return out;
}

// The box's "paras" when they are readable and say what `text` says.
std::optional<std::vector<Paragraph>> richParagraphs(const Value& box, std::string_view text) {
    const std::optional<Value> paras = box.find("paras");
    if (!paras || !paras->isArray() || paras->size() == 0) return std::nullopt;
    std::vector<Paragraph> out;
    std::string joined;
    for (std::size_t i = 0; i < paras->size(); ++i) {
        std::optional<Paragraph> paragraph = paragraphOf((*paras)[i]);
        if (!paragraph) return std::nullopt;
        if (i > 0) joined += '\n';
        joined += paragraph->text();
        out.push_back(std::move(*paragraph));
    }
    if (joined != text) return std::nullopt;
    return out;
}

// A run of plain text, or of a link to `href`.
Run plainRun(std::string_view text, std::string href = {}) {
    Run run;
    run.text = text;
    run.href = std::move(href);
    return run;
}

// Plain text: one paragraph per line.
std::vector<Paragraph> plainParagraphs(std::string_view text) {
    std::vector<Paragraph> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        Paragraph paragraph;
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) paragraph.runs.push_back(plainRun(line));
        out.push_back(std::move(paragraph));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string_view trimEnd(std::string_view text) {
    while (!text.empty() && std::string_view(" \t\n\r\f\v").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

// A table's cells count, as where the page draws them, while their rows read as the
// box's text: cells joined by "  |  ", rows by line feeds, trailing white space aside.
std::vector<std::vector<Paragraph>> cellsOf(const Value& box, std::string_view text) {
    const std::optional<Value> rows = box.find("cells");
    if (!rows || rows->size() == 0) return {};
    std::vector<std::vector<Paragraph>> out;
    std::string joined;
    for (std::size_t r = 0; r < rows->size(); ++r) {
        const Value row = (*rows)[r];
        if (!row.isArray()) return {};
        out.emplace_back();
        if (r > 0) joined += '\n';
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::optional<std::string_view> cell = row[c].string();
            if (!cell) return {};
            if (c > 0) joined += "  |  ";
            joined += *cell;
            Paragraph& paragraph = out.back().emplace_back();
            if (!cell->empty()) paragraph.runs.push_back(plainRun(*cell));
        }
    }
    if (trimEnd(joined) != trimEnd(text)) return {};
    return out;
}

// Each cell's "cellParas" that are readable and say what its text in "cells" says, white
// space at their end aside; a cell without them has none. Empty when `cells` is.
std::vector<std::vector<std::vector<Paragraph>>> cellParagraphsOf(
    const Value& box, const std::vector<std::vector<Paragraph>>& cells) {
    const std::optional<Value> rows = box.find("cellParas");
    if (cells.empty() || !rows || !rows->isArray()) return {};
    std::vector<std::vector<std::vector<Paragraph>>> out;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        std::vector<std::vector<Paragraph>>& row = out.emplace_back(cells[r].size());
        if (r >= rows->size() || !(*rows)[r].isArray()) continue;
        const Value given = (*rows)[r];
        for (std::size_t c = 0; c < row.size() && c < given.size(); ++c) {
            const Value paras = given[c];
            if (!paras.isArray() || paras.size() == 0) continue;
            std::vector<Paragraph> cell;
            std::string joined;
            for (std::size_t i = 0; i < paras.size(); ++i) {
                std::optional<Paragraph> paragraph = paragraphOf(paras[i]);
                if (!paragraph) break;
                if (i > 0) joined += '\n';
                joined += paragraph->text();
                cell.push_back(std::move(*paragraph));
            }
            if (cell.size() == paras.size() && trimEnd(joined) == trimEnd(cells[r][c].text()))
                row[c] = std::move(cell);
        }
    }
    return out;
}

// --- Links of older imports -------------------------------------------------------------

struct Link {
    std::string text, href;
};

// The box's "links" that may be followed, in order; others are passed over, as the page
// passes them over.
std::vector<Link> linksOf(const Value& box) {
    const std::optional<Value> links = box.find("links");
    if (!links || !links->isArray()) return {};
    std::vector<Link> out;
    for (std::size_t i = 0; i < links->size(); ++i) {
        const Value link = (*links)[i];
        if (!link.isObject()) continue;
        const std::string_view text = stringOr(link, "text");
        std::optional<std::string> href = safeHref(stringOr(link, "href"));
        if (!text.empty() && href) out.push_back({std::string(text), std::move(*href)});
    }
    return out;
}

// A stretch of a place's text that a link covers.
struct Span {
    std::size_t begin, end;
    std::string href;
};

// Where the page finds the links among `places` (the box's lines or its cells, in order):
// each link's text after the one before, or else its first occurrence anywhere. A link that
// would overlap one found before keeps its text plain.
std::vector<std::vector<Span>> linkSpans(const std::vector<Link>& links,
                                         const std::vector<std::string>& places) {
    std::vector<std::vector<Span>> spans(places.size());
    struct Spot {
        std::size_t place, at;
    };
    const auto find = [&](std::string_view text, Spot from) -> std::optional<Spot> {
        for (std::size_t p = from.place; p < places.size(); ++p) {
            const std::size_t at = places[p].find(text, p == from.place ? from.at : 0);
            if (at != std::string::npos) return Spot{p, at};
        }
        return std::nullopt;
    };
    Spot from{0, 0};
    for (const Link& link : links) {
        std::optional<Spot> hit = find(link.text, from);
        if (!hit) hit = find(link.text, {0, 0});
        if (!hit) continue;
        const std::size_t end = hit->at + link.text.size();
        from = {hit->place, end};
        std::vector<Span>& taken = spans[hit->place];
        const bool overlaps =
            std::ranges::any_of(taken, [&](const Span& s) { return s.begin < end && hit->at < s.end; });
        if (!overlaps) taken.push_back({hit->at, end, link.href});
    }
    return spans;
}

// `text` as runs: plain, but for the spans, which link.
std::vector<Run> linkedRuns(std::string_view text, std::vector<Span> spans) {
    std::ranges::sort(spans, {}, &Span::begin);
    std::vector<Run> runs;
    std::size_t at = 0;
    for (Span& span : spans) {
        if (span.begin > at) runs.push_back(plainRun(text.substr(at, span.begin - at)));
        runs.push_back(plainRun(text.substr(span.begin, span.end - span.begin), std::move(span.href)));
        at = span.end;
    }
    if (at < text.size()) runs.push_back(plainRun(text.substr(at)));
    return runs;
}

// The links put into `places`, plain paragraphs of one run each.
void addLinks(const std::vector<Link>& links, const std::vector<Paragraph*>& places) {
    std::vector<std::string> texts;
    for (const Paragraph* place : places) texts.push_back(place->text());
    std::vector<std::vector<Span>> spans = linkSpans(links, texts);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (!spans[i].empty()) places[i]->runs = linkedRuns(texts[i], std::move(spans[i]));
}

// --- Elements -------------------------------------------------------------------------

// The top left corner and size of the element's points; none without a finite point.
struct Bounds {
    double x, y, w, h;
};
std::optional<Bounds> boundsOf(const Value& element) {
    const std::optional<Value> points = element.find("points");
    if (!points) return std::nullopt;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double left = kInf, top = kInf, right = -kInf, bottom = -kInf;
    for (std::size_t i = 0; i < points->size(); ++i) {
        const std::optional<double> x = finiteNumber((*points)[i], "x"), y = finiteNumber((*points)[i], "y");
        if (!x || !y) continue;
        left = std::min(left, *x);
        top = std::min(top, *y);
        right = std::max(right, *x);
        bottom = std::max(bottom, *y);
    }
    if (left == kInf) return std::nullopt;
    return Bounds{left, top, right - left, bottom - top};
}

// Text boxes are known by their text; their shape is "text", empty, null or not given.
bool isTextBox(const Value& element) {
    const std::optional<Value> text = element.find("text");
    if (!text || !text->string()) return false;
    const std::optional<Value> shape = element.find("shape");
    if (!shape || shape->isNull()) return true;
    const std::optional<std::string_view> name = shape->string();
    return name && (name->empty() || *name == "text");
}

// The "links" stand in a table's cells where it has them, else in the lines of a box that
// has no paragraphs of its own, as the page draws them.
void addBoxLinks(const Value& element, TextBox& box, bool rich) {
    const std::vector<Link> links = linksOf(element);
    if (links.empty() || (rich && box.cells.empty())) return;
    std::vector<Paragraph*> places;
    if (box.cells.empty())
        for (Paragraph& line : box.paragraphs) places.push_back(&line);
    for (std::vector<Paragraph>& row : box.cells)
        for (Paragraph& cell : row) places.push_back(&cell);
    addLinks(links, places);
}

TextBox textBoxOf(const Value& element, Position at, const ReadOptions& options) {
    TextBox box{at, std::string(*element.find("text")->string()), {}, {}, {}};
    box.cells = cellsOf(element, box.text);
    box.cellParagraphs = cellParagraphsOf(element, box.cells);
    std::optional<std::vector<Paragraph>> rich = richParagraphs(element, box.text);
    if (rich)
        box.paragraphs = std::move(*rich);
    else if (options.plainParagraphs)
        box.paragraphs = plainParagraphs(box.text);
    addBoxLinks(element, box, rich.has_value());
    return box;
}

// A picture's "src": a Base64 data URL of an image type.
std::optional<Picture> pictureOf(const Value& element, Position at) {
    const std::optional<Bounds> bounds = boundsOf(element);
    const std::string_view src = stringOr(element, "src");
    constexpr std::string_view kScheme = "data:", kBase64 = ";base64,";
    const std::size_t comma = src.find(kBase64);
    if (!bounds || !src.starts_with(kScheme) || comma == std::string_view::npos) return std::nullopt;
    const std::string_view mime = src.substr(kScheme.size(), comma - kScheme.size());
    if (!mime.starts_with("image/")) return std::nullopt;
    std::optional<std::string> bytes = base::decodeBase64(src.substr(comma + kBase64.size()));
    if (!bytes) return std::nullopt;
    return Picture{{at.sheet, at.element, bounds->x, bounds->y},
                   bounds->w,
                   bounds->h,
                   std::string(mime),
                   std::move(*bytes)};
}

void readSheet(const Value& sheet, int index, const ReadOptions& options, Page& page) {
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        const Value element = sheet[i];
        if (!element.isObject()) continue;
        Position at{index, static_cast<int>(i), 0, 0};
        if (isTextBox(element)) {
            if (const std::optional<Bounds> bounds = boundsOf(element)) at.x = bounds->x, at.y = bounds->y;
            page.elements.emplace_back(textBoxOf(element, at, options));
        } else if (stringOr(element, "shape") == "image") {
            if (!options.files) continue;
            if (std::optional<Picture> picture = pictureOf(element, at))
                page.elements.emplace_back(std::move(*picture));
        } else if (element.find("points")) {
            ++page.inkStrokes;
        }
    }
}

void readAttachments(const Value& root, Page& page) {
    const std::optional<Value> files = root.find("attachments");
    if (!files) return;
    for (std::size_t i = 0; i < files->size(); ++i) {
        const Value file = (*files)[i];
        const std::optional<double> x = finiteNumber(file, "x"), y = finiteNumber(file, "y");
        const std::optional<Value> data = file.find("data");
        if (!x || !y || !data || !data->string()) continue;
        std::optional<std::string> bytes = base::decodeBase64(*data->string());
        if (!bytes) continue;
        page.elements.emplace_back(Attachment{{0, static_cast<int>(i), *x, *y},
                                              std::string(stringOr(file, "name")),
                                              std::string(stringOr(file, "type")),
                                              std::move(*bytes)});
    }
}

}  // namespace

bool Run::sameFormat(const Run& o) const {
    return std::tie(bold, italic, underline, strike, sub, sup, font, color, mark, href) ==
           std::tie(o.bold, o.italic, o.underline, o.strike, o.sub, o.sup, o.font, o.color, o.mark, o.href);
}

std::string Paragraph::text() const {
    std::string out;
    for (const Run& run : runs) out += run.text;
    return out;
}

std::optional<std::string> safeHref(std::string_view href) {
    const std::string_view target = base::trimSpace(href);
    const std::string lower = base::lowerAscii(target.substr(0, 8));
    for (std::string_view scheme : {"http:", "https:", "mailto:"})
        if (lower.starts_with(scheme) && target.size() > scheme.size()) return std::string(target);
    return std::nullopt;
}

const Position& positionOf(const Element& element) {
    return std::visit([](const auto& e) -> const Position& { return e.at; }, element);
}

void sortReadingOrder(std::vector<Element>& elements) {
    std::ranges::stable_sort(elements, [](const Element& a, const Element& b) {
        const Position &p = positionOf(a), &q = positionOf(b);
        return std::tie(p.sheet, p.y, p.x) < std::tie(q.sheet, q.y, q.x);
    });
}

Result<Page> readContent(std::string_view document, ReadOptions options) {
    Result<json::Document> doc = json::Document::parse(document);
    if (!doc || !doc->root().isObject()) return makeError("page file: damaged document");
    const Value root = doc->root();
    Page page;
    page.pageDate = stringOr(root, "pageDate");
    page.pageTime = stringOr(root, "pageTime");
    if (const std::optional<Value> sheets = root.find("strokesByPage")) {
        for (std::size_t i = 0; i < sheets->size(); ++i)
            readSheet((*sheets)[i], static_cast<int>(i), options, page);
    }
    if (options.files) readAttachments(root, page);
    sortReadingOrder(page.elements);
    return page;
}

}  // namespace pagefile
