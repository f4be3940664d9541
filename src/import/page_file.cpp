#include "import/page_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>

#include "base/base64.h"
#include "base/text.h"
#include "json/writer.h"
#include "metafile/emf.h"
#include "pagefile/write.h"

namespace onenote_import {

namespace {

// Page units for an inch at full scale; Placement lowers this for wide pages.
constexpr double kUnitsPerInch = 220;
// The width in page units that scaled content must fit. kOffset is not part of it, since map adds
// that after scaling.
constexpr double kMaxWidth = 2400;
constexpr double kOffset = 600;
constexpr double kPageHeight = 3200;
// The font size at full scale. textElement shrinks it with the page: at scale 200 it is 33 * 200 /
// 220 = 30.
constexpr double kFontUnits = 33;
constexpr double kCharWidth = 0.52;  // of the font size, on average
constexpr double kLineHeight = 1.3;  // of the font size
constexpr double kTextPad = 6;       // page units around a text box's text and in a table cell
// What an attachment's link takes on the page, in inches: an icon and the file's name.
constexpr double kAttachmentWidth = 2.5, kAttachmentHeight = 0.3;
// 52428800 bytes; a file of exactly this size is still taken.
constexpr std::size_t kMaxAttachmentBytes = std::size_t{50} << 20;

bool finite(double v) {
    return std::isfinite(v);
}

// Unicode code points in UTF-8 text.
std::size_t codePoints(std::string_view text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" counts once.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t longestLine(const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, codePoints(line));
    return longest;
}

// The extension is compared as given, with its dot and in lower case. Nullopt makes pageDocument
// leave the picture out as one of an unshown format.
std::optional<std::string_view> mimeType(std::string_view ext) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".bmp", "image/bmp"},  {".webp", "image/webp"}};
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return std::nullopt;
}

struct Point {
    double x, y;
    bool finite() const { return std::isfinite(x) && std::isfinite(y); }
};

// Where the page's content lies and how it maps onto the page: origin, scale, extent.
class Placement {
  public:
    explicit Placement(const onenote::Page& page) {
        for (const auto& stroke : page.ink)
            for (const auto& [x, y] : stroke.points) include(x, y, x, y);
        for (const auto& image : page.images) include(image.x, image.y, image.x + image.w, image.y + image.h);
        for (const auto& text : page.texts) {
            // A table that gives its columns' widths and rows' heights takes what they add up to.
            double width = std::min(static_cast<double>(longestLine(text.lines)) * 0.075, 7.0);
            double height = 0.25 * static_cast<double>(text.lines.size());
            if (!text.colW.empty()) width = std::accumulate(text.colW.begin(), text.colW.end(), 0.0);
            if (!text.rowH.empty()) height = std::accumulate(text.rowH.begin(), text.rowH.end(), 0.0);
            include(text.x, text.y, text.x + width, text.y + height);
        }
        for (const auto& file : page.files) {
            if (isPdfAttachment(file)) continue;
            include(file.x, file.y, file.x + kAttachmentWidth, file.y + kAttachmentHeight);
        }
        scale = kUnitsPerInch;
        if (kUnitsPerInch * (0.25 + maxX) > kMaxWidth) scale = kMaxWidth / (0.25 + maxX);
        if (minX < 0 || minY < 0) {
            const double w = maxX - minX + 0.25;
            if (scale * w > kMaxWidth) scale = kMaxWidth / w;
        }
    }

    // The origin is taken off before scaling and the fixed offset added after it: at scale 220
    // with minX 0, x = 1 becomes 820. Input that is not finite gives a point that is not finite,
    // which callers must test for.
    Point map(double x, double y) const {
        return {round2((x - minX) * scale + kOffset), round2((y - minY) * scale + kOffset)};
    }
    // Extra page height in page units, or nothing when the content fits.
    std::optional<double> extraHeight() const {
        // Half an inch is added below the content. At scale 220, content 20 inches high takes 20.5
        // * 220 = 4510 units, 1310 more than the page has.
        const double e = (maxY - minY + 0.5) * scale - kPageHeight;
        if (e > 0) return std::ceil(e);
        return std::nullopt;
    }

    // Read by the builders as well, so that font sizes and pen widths shrink along with the
    // positions.
    double scale = kUnitsPerInch;

  private:
    // The left/top of an element lowers the origin; its right/bottom raises the extent.
    void include(double left, double top, double right, double bottom) {
        // Values that are not finite are passed over, so a damaged item can't shift or stretch the
        // rest of the page. The item itself is dropped later, when its mapped point is tested.
        if (finite(left) && left < minX) minX = left;
        if (finite(top) && top < minY) minY = top;
        if (finite(right) && right > maxX) maxX = right;
        if (finite(bottom) && bottom > maxY) maxY = bottom;
    }

    // Starting from zero, not from the first item, keeps the space before the content: an item at
    // (1, 1) stays an inch from the origin. Only negative coordinates move the origin.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// A coordinate of a mapped point.
void coordinate(json::Writer& w, const char* key, double v) {
    std::array<char, 16> buffer;
    // Ink can bring thousands of points, so the quick form is tried first. It writes the same text
    // as the writer would, and the choice doesn't show in the output.
    if (auto text = hundredthsText(v, buffer))
        w.key(key).raw(*text);
    else
        w.field(key, v);
}

void writePoint(json::Writer& w, const Point& p) {
    w.beginObject();
    coordinate(w, "x", p.x);
    coordinate(w, "y", p.y);
    w.endObject();
}

void writePoints(json::Writer& w, std::initializer_list<Point> points) {
    w.key("points").beginArray();
    for (const auto& p : points) writePoint(w, p);
    w.endArray();
}

std::string colorText(std::uint32_t color) {
    char buffer[8];
    // The mask drops the top byte, so there are never more than six digits and the text with its
    // "#" and end mark fills the buffer exactly.
    std::snprintf(buffer, sizeof buffer, "#%06x", color & 0xFFFFFF);
    return buffer;
}

// Each element is written to JSON on its own, so pictures can go in front of what came before.
std::optional<std::string> imageElement(const onenote::Image& image, const Placement& at,
                                        std::string_view mime) {
    const Point a = at.map(image.x, image.y), b = at.map(image.x + image.w, image.y + image.h);
    if (!a.finite() || !b.finite()) return std::nullopt;
    json::Writer w({.escapeLineSeparators = true}, image.data.size() / 3 * 4 + 256);
    w.beginObject();
    if (!image.alt.empty()) w.field("alt", image.alt);
    if (image.background) w.field("bg", true);
    w.field("color", "#000000").field("opacity", 1);
    writePoints(w, {a, b});
    w.field("shape", "image").field("size", 1).field("smooth", false);
    // The data URL is built once in place; Base64 needs no escaping, so the writer copies it
    // in one run.
    std::string src;
    src.reserve(5 + mime.size() + 8 + (image.data.size() + 2) / 3 * 4);
    src.append("data:").append(mime).append(";base64,");
    base::appendBase64(src, image.data);
    w.field("src", src);
    w.endObject();
    return std::move(w).str();
}

// The paragraphs a text box shows: the block's lines without the blank ones at its end and
// without the last one's trailing spaces and line feeds; none when all of it is blank.
struct BoxText {
    std::vector<std::string_view> paras;
    std::string joined;  // the paragraphs joined with line feeds: the box's "text"
};

BoxText boxText(const onenote::Text& text) {
    BoxText box;
    for (const std::string& line : text.lines) box.paras.emplace_back(line);
    const auto blank = [](std::string_view s) {
        return s.find_first_not_of(" \n") == std::string_view::npos;
    };
    while (!box.paras.empty() && blank(box.paras.back())) box.paras.pop_back();
    if (box.paras.empty()) return box;
    std::string_view& last = box.paras.back();
    last = last.substr(0, last.find_last_not_of(" \n") + 1);
    for (std::size_t i = 0; i < box.paras.size(); ++i) (box.joined += i ? "\n" : "") += box.paras[i];
    if (box.joined.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return {};
    return box;
}

// A table's grid in page units: each column as wide as the file gives it, or else as wide as
// its longest cell line; each row as tall as the page model made it (its cells' text wrapped
// within their columns, the pictures in them), so that what follows the table stays below it,
// or else as tall as its tallest cell's lines. The page draws the same grid inside the box.
struct Grid {
    std::vector<double> colW;  // from the file's widths only
    double w = 0, h = 0;
};

Grid tableGrid(const onenote::Text& t, double font, double scale) {
    const double charW = font * kCharWidth, lineH = font * kLineHeight;
    Grid grid;
    for (double w : t.colW) grid.colW.push_back(round2(w * scale));
    std::vector<double> widths = grid.colW;
    if (widths.empty()) {
        for (const auto& row : t.cells) {
            if (row.size() > widths.size()) widths.resize(row.size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::size_t longest = 0;
                for (std::size_t start = 0;;) {
                    const auto end = row[i].find('\n', start);
                    longest =
                        std::max(longest, codePoints(std::string_view(row[i]).substr(start, end - start)));
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
                widths[i] =
                    std::max(widths[i], std::ceil(static_cast<double>(longest) * charW) + 2 * kTextPad);
            }
        }
    }
    for (double w : widths) grid.w += w;
    for (std::size_t r = 0; r < t.cells.size(); ++r) {
        // Whole units down, so that rounding never reaches into what follows.
        if (r < t.rowH.size() && finite(t.rowH[r] * scale) && t.rowH[r] > 0) {
            grid.h += std::floor(t.rowH[r] * scale);
            continue;
        }
        std::size_t lines = 1;
        for (std::size_t i = 0; i < t.cells[r].size(); ++i) {
            const std::string& cell = t.cells[r][i];
            const std::size_t count =
                i < grid.colW.size()
                    ? onenote::wrappedLineCount(cell, static_cast<std::size_t>(std::max(
                                                          (grid.colW[i] - 2 * kTextPad) / charW, 1.0)))
                    : 1 + static_cast<std::size_t>(std::count(cell.begin(), cell.end(), '\n'));
            lines = std::max(lines, count);
        }
        grid.h += std::ceil(static_cast<double>(lines) * lineH) + 2 * kTextPad;
    }
    grid.w = round2(grid.w);
    return grid;
}

// A table's cells' background colours, or nothing when no cell has one.
bool shaded(const onenote::Text& t) {
    return std::any_of(t.shade.begin(), t.shade.end(), [](const auto& row) {
        return std::any_of(row.begin(), row.end(), [](auto c) { return c.has_value(); });
    });
}

// The box's own font stands for OneNote's default text: runs in it name no font or size.
constexpr std::string_view kDefaultFont = "Calibri";
constexpr double kDefaultPoints = 11;
constexpr std::size_t kIndentChars = 4;  // what one indent level takes of a line, in characters

// What of a run's format the page file writes: the default font and size are left unsaid.
onenote::RunFormat shownFormat(onenote::RunFormat f) {
    if (f.font == kDefaultFont) f.font.clear();
    if (f.points == kDefaultPoints) f.points = 0;
    return f;
}

bool plainParagraph(const onenote::ParagraphFormat& f) {
    const bool plainRuns = std::all_of(f.runs.begin(), f.runs.end(), [](const onenote::Run& r) {
        return shownFormat(r.format) == onenote::RunFormat{} && r.href.empty();
    });
    return plainRuns && f.style.empty() && f.align == onenote::Align::left && f.indent == 0 && !f.list &&
           !f.tag;
}

// A time in Unix seconds as ISO 8601 in UTC.
std::string isoTime(std::int64_t seconds) {
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t rest = seconds - days * 86400;
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian).
    const std::int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    const auto part = [](std::int64_t v) { return static_cast<int>(v); };
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", part(year), part(month), part(day),
                  part(rest / 3600), part(rest / 60 % 60), part(rest % 60));
    return buffer;
}

void writeRun(json::Writer& w, std::string_view t, const onenote::Run& run, double scale) {
    const onenote::RunFormat f = shownFormat(run.format);
    w.beginObject();
    if (f.bold) w.field("b", true);
    if (f.color) w.field("color", colorText(*f.color));
    if (!f.font.empty()) w.field("font", f.font);
    if (!run.href.empty()) w.field("href", run.href);
    if (f.italic) w.field("i", true);
    if (f.highlight) w.field("mark", colorText(*f.highlight));
    if (f.strike) w.field("s", true);
    if (f.points > 0) w.field("size", round2(f.points / 72 * scale));
    if (f.subscript) w.field("sub", true);
    if (f.superscript) w.field("sup", true);
    w.field("t", t);
    if (f.underline) w.field("u", true);
    w.endObject();
}

void writeList(json::Writer& w, const onenote::ListItem& list) {
    w.key("list").beginObject();
    if (list.numbered) {
        w.field("format", list.format);
        if (list.start) w.field("start", *list.start);
        w.field("type", "number");
    } else {
        w.field("glyph", list.glyph).field("type", "bullet");
    }
    w.endObject();
}

void writeTag(json::Writer& w, const onenote::NoteTag& tag) {
    w.key("tag").beginObject();
    if (tag.checkable) {
        w.field("done", tag.done);
        if (tag.done && tag.doneAt) w.field("doneAt", isoTime(*tag.doneAt));
        w.field("type", "todo");
    } else if (tag.label == "Important" || tag.label == "Question") {
        w.field("type", tag.label == "Important" ? "important" : "question");
    } else {
        w.field("label", tag.label)
            .field("shape", static_cast<std::uint64_t>(tag.shape))
            .field("type", "tag");
    }
    w.endObject();
}

// One paragraph of "paras": its text cut into its runs, and its own keys.
void writeParagraph(json::Writer& w, std::string_view text, const onenote::ParagraphFormat& f, double scale) {
    w.beginObject();
    if (f.align != onenote::Align::left)
        w.field("align", f.align == onenote::Align::center ? "center" : "right");
    if (f.indent > 0) w.field("indent", f.indent);
    if (f.list) writeList(w, *f.list);
    w.key("runs").beginArray();
    std::size_t from = 0;
    for (const onenote::Run& run : f.runs) {
        const std::size_t to = std::min(run.end, text.size());
        if (to > from) writeRun(w, text.substr(from, to - from), run, scale);
        from = std::max(from, to);
    }
    if (from < text.size()) writeRun(w, text.substr(from), onenote::Run{}, scale);
    w.endArray();
    if (!f.style.empty()) w.field("style", f.style);
    if (f.tag) writeTag(w, *f.tag);
    w.endObject();
}

struct BoxSize {
    double w = 0, h = 0;
    std::optional<double> wrapW;  // where the box wraps its text, when the outline had a width
};

// The box around the text: a table's grid; or as wide as the outline, its paragraphs wrapped
// there; or, without a width, as wide as the longest line. As tall as the lines.
BoxSize boxSize(const BoxText& box, const onenote::Text& text, double font, double scale) {
    if (!text.cells.empty()) {
        const Grid grid = tableGrid(text, font, scale);
        return {grid.w, grid.h, std::nullopt};
    }
    const double charW = font * kCharWidth;
    const auto indentOf = [&](std::size_t i) {
        return i < text.formats.size() ? kIndentChars * static_cast<std::size_t>(text.formats[i].indent) : 0;
    };
    BoxSize size;
    std::size_t lines = 0, longest = 0;
    if (text.w > 0 && finite(text.w * scale)) {
        size.wrapW = round2(text.w * scale);
        const auto fits = static_cast<std::size_t>(std::max(*size.wrapW / charW, 1.0));
        for (std::size_t i = 0; i < box.paras.size(); ++i)
            lines += onenote::wrappedLineCount(box.paras[i], fits - std::min(indentOf(i), fits - 1));
        size.w = std::ceil(*size.wrapW) + 2 * kTextPad;
    } else {
        for (std::size_t i = 0; i < box.paras.size(); ++i) {
            for (std::size_t start = 0;;) {
                const auto end = box.paras[i].find('\n', start);
                longest =
                    std::max(longest, indentOf(i) + codePoints(box.paras[i].substr(start, end - start)));
                ++lines;
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        }
        size.w = std::ceil(static_cast<double>(longest) * charW) + 2 * kTextPad;
    }
    size.h = std::ceil(static_cast<double>(lines) * font * kLineHeight) + 2 * kTextPad;
    return size;
}

// Whether a table cell's paragraphs carry anything beyond their text.
bool formattedCell(const std::vector<onenote::CellParagraph>& paras) {
    return std::any_of(paras.begin(), paras.end(),
                       [](const onenote::CellParagraph& p) { return !plainParagraph(p.format); });
}

// A table's "cellParas" when a cell is formatted (null for each cell that is not), its
// "cells" and, when the file gives them, its "colW".
void writeCells(json::Writer& w, const onenote::Text& t, double scale) {
    const bool rich = std::any_of(t.cellParas.begin(), t.cellParas.end(), [](const auto& row) {
        return std::any_of(row.begin(), row.end(), formattedCell);
    });
    if (rich) {
        w.key("cellParas").beginArray();
        for (const auto& row : t.cellParas) {
            w.beginArray();
            for (const auto& cell : row) {
                if (!formattedCell(cell)) {
                    w.null();
                    continue;
                }
                w.beginArray();
                for (const onenote::CellParagraph& p : cell) writeParagraph(w, p.text, p.format, scale);
                w.endArray();
            }
            w.endArray();
        }
        w.endArray();
    }
    w.key("cells").beginArray();
    for (const auto& row : t.cells) {
        w.beginArray();
        for (const auto& cell : row) w.value(cell);
        w.endArray();
    }
    w.endArray();
    if (t.colW.empty()) return;
    w.key("colW").beginArray();
    for (double width : t.colW) w.value(round2(width * scale));
    w.endArray();
}

void writeShade(json::Writer& w, const onenote::Text& t) {
    w.key("shade").beginArray();
    for (const auto& row : t.shade) {
        w.beginArray();
        for (const auto& color : row) {
            if (color)
                w.value(colorText(*color));
            else
                w.null();
        }
        w.endArray();
    }
    w.endArray();
}

std::optional<std::string> textElement(const BoxText& box, const onenote::Text& text, const Placement& at) {
    const double font = kFontUnits * at.scale / kUnitsPerInch;
    const BoxSize size = boxSize(box, text, font, at.scale);
    const Point p = at.map(text.x, text.y);
    if (!p.finite()) return std::nullopt;
    bool rich = false;
    for (std::size_t i = 0; i < box.paras.size() && i < text.formats.size(); ++i)
        rich = rich || !plainParagraph(text.formats[i]);

    const bool table = !text.cells.empty();
    json::Writer w({.escapeLineSeparators = true});
    w.beginObject();
    if (table && !text.borders) w.field("borders", false);
    w.field("boxH", size.h).field("boxW", size.w);
    if (table) writeCells(w, text, at.scale);
    w.field("color", "#1a1a2e").field("fontSize", round2(font));
    if (!text.links.empty()) {
        w.key("links").beginArray();
        for (const auto& link : text.links)
            w.beginObject().field("href", link.href).field("text", link.text).endObject();
        w.endArray();
    }
    w.field("opacity", 1);
    if (rich) {
        static const onenote::ParagraphFormat plain;
        w.key("paras").beginArray();
        for (std::size_t i = 0; i < box.paras.size(); ++i)
            writeParagraph(w, box.paras[i], i < text.formats.size() ? text.formats[i] : plain, at.scale);
        w.endArray();
    }
    writePoints(w, {p, {p.x + size.w, p.y}, {p.x + size.w, p.y + size.h}, {p.x, p.y + size.h}});
    if (table && shaded(text)) writeShade(w, text);
    w.field("size", 1).field("smooth", false).field("text", box.joined);
    if (size.wrapW) w.field("wrapW", *size.wrapW);
    w.endObject();
    return std::move(w).str();
}

// The MIME type of an attached file, from its name's extension.
std::string_view attachmentType(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".txt", "text/plain"},
        {".csv", "text/csv"},
        {".rtf", "application/rtf"},
        {".zip", "application/zip"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".m4a", "audio/mp4"},
        {".mp4", "video/mp4"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
    };
    // Lower-cased first, so "Report.DOCX" finds its type; a name without an extension falls
    // through to the general binary type.
    const std::string ext = base::lowerAscii(fileExtension(name));
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

// The file name to offer: the last part of what the file gives, without control characters.
std::string attachmentName(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, which would break UTF-8 names.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    const std::string_view trimmed = base::trimSpace(out);
    // A name such as "docs/" has nothing after its slash, and "." and ".." mean directories, so
    // these get a fixed name.
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return "attachment";
    return std::string(trimmed);
}

std::optional<std::string> inkElement(const onenote::InkStroke& stroke, const Placement& at) {
    std::vector<Point> points;
    // Damaged points are dropped one by one; the stroke is lost only when none is left.
    for (const auto& [x, y] : stroke.points)
        if (Point p = at.map(x, y); p.finite()) points.push_back(p);
    if (points.empty()) return std::nullopt;
    // The floor keeps nearly clear ink visible. The order of the arguments matters: with NaN as
    // alpha the comparison is false and std::max gives 0.05.
    double opacity = round2(std::max(0.05, stroke.alpha));
    // An opaque highlighter would hide what it marks, so it gets 0.4; one that is already
    // translucent keeps its own alpha.
    if (stroke.highlighter && stroke.alpha >= 1) opacity = 0.4;
    double size = round2(stroke.width * at.scale);
    if (!(size >= 1)) size = 1;  // also for a width that is not finite
    // Reached with an infinite alpha, which would have no JSON number.
    if (!finite(opacity)) opacity = 1;

    json::Writer w({.escapeLineSeparators = true});
    w.beginObject().field("color", colorText(stroke.color)).field("opacity", opacity);
    w.key("points").beginArray();
    for (const auto& p : points) writePoint(w, p);
    w.endArray();
    // One or two points give no curve to smooth.
    w.field("shape", "freehand").field("size", size).field("smooth", points.size() >= 3);
    if (stroke.highlighter) w.field("tip", "square");
    w.endObject();
    return std::move(w).str();
}

// Pixels a drawn metafile gets per inch of its place on the page, and at most.
constexpr double kMetafilePixelsPerInch = 200;
constexpr int kMetafileMaxPixels = 2400;

// An EMF picture drawn as a PNG picture in its place; none when it cannot be drawn (not an
// EMF, damaged, or a build that draws none).
std::optional<std::string> drawnMetafileElement(const onenote::Image& image, const Placement& at) {
    if (!metafile::isEmf(image.data)) return std::nullopt;
    const double inches = std::isfinite(image.w) && image.w > 0 ? image.w : 8.5;
    const int width = static_cast<int>(std::min<double>(kMetafileMaxPixels, inches * kMetafilePixelsPerInch));
    Result<std::string> png = metafile::emfToPng(image.data, width);
    if (!png) return std::nullopt;
    onenote::Image drawn = image;
    drawn.data = onenote::Span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size());
    return imageElement(drawn, at, "image/png");
}

// The text box left where the page's `number`th printout picture could not be shown, naming
// the picture after the printed document when the page has it attached, and pointing there.
std::optional<std::string> unshownPrintoutElement(const onenote::Page& page, const onenote::Image& image,
                                                  int number, const Placement& at) {
    const auto pdf = std::find_if(page.files.begin(), page.files.end(), isPdfAttachment);
    std::string base = "printout";
    if (pdf != page.files.end()) {
        std::string_view name = pdf->name;
        name.remove_suffix(fileExtension(name).size());
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        if (!name.empty()) base = std::string(name);
    }
    onenote::Text text;
    text.x = image.x;
    text.y = image.y;
    text.lines = {kUnshownPrintout + base + "-" + std::to_string(number) + image.ext};
    if (pdf != page.files.end()) text.lines.emplace_back(kPrintoutPdf);
    return textElement(boxText(text), text, at);
}

}  // namespace

std::string_view fileExtension(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/c" has no extension, while
    // "x.tar.gz" gives ".gz". The result is a view into name and lives no longer than its text.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return name.substr(dot);
}

bool isPdfAttachment(const onenote::Attachment& file) {
    const auto& d = file.data;
    // Either sign is enough: the first four bytes find a PDF under another name, and the extension
    // alone also counts. The size is tested before the bytes are read.
    const bool pdfData = d.size() >= 4 && d[0] == '%' && d[1] == 'P' && d[2] == 'D' && d[3] == 'F';
    return base::lowerAscii(fileExtension(file.name)) == ".pdf" || pdfData;
}

double round2(double v) {
    // 1.234 becomes 123.4, then 123, then 1.23. NaN and infinity pass through, and a huge finite
    // value can overflow to infinity in the product.
    return std::round(v * 100) / 100;
}

// The view points into the caller's buffer and is valid only as long as that is. Sixteen bytes are
// ample, as the longest text is nine characters, such as "-99999.99".
std::optional<std::string_view> hundredthsText(double v, std::span<char, 16> buffer) {
    // Below 100000 the shortest form is never the exponent form (1e+05 is the first shorter
    // one), and a value that is exactly the double nearest k/100 has no shorter text than
    // k/100's own digits: its neighbours lie a hundredth away, far beyond a double's spacing.
    if (!(std::fabs(v) < 100000)) return std::nullopt;
    const double k = std::round(v * 100);
    // Lets through only values that are exactly a hundredth as round2 makes them; 0.125 gives k =
    // 13, and 0.13 is not 0.125.
    if (k / 100 != v) return std::nullopt;
    const auto n = static_cast<std::int64_t>(std::fabs(k));
    char* at = buffer.data();
    if (k < 0) *at++ = '-';  // -0 rounds to 0, written without its sign as the writer does
    at = std::to_chars(at, buffer.data() + buffer.size(), n / 100).ptr;
    // A whole number gets no point. For 3.07 n is 307, giving "3", then ".0" and "7"; for -12.5
    // the cents are 50 and the last zero is left out.
    if (const auto cents = static_cast<char>(n % 100); cents != 0) {
        *at++ = '.';
        *at++ = static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) *at++ = static_cast<char>('0' + cents % 10);
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(at - buffer.data()));
}

PageDocument pageDocument(const onenote::Page& page, LeftOut& leftOut) {
    const Placement at(page);
    PageDocument doc;
    std::vector<std::string> backgrounds, elements;
    int printouts = 0;
    for (const auto& image : page.images) {
        printouts += image.printout;
        const auto mime = mimeType(image.ext);
        std::optional<std::string> element =
            mime ? imageElement(image, at, *mime) : drawnMetafileElement(image, at);
        if (!mime && !element) {
            ++leftOut[kUnshownPictures];
            if (image.printout) {
                if (auto note = unshownPrintoutElement(page, image, printouts, at))
                    elements.push_back(std::move(*note));
            }
            continue;
        }
        if (!element) {
            ++leftOut[kDamagedItems];
            continue;
        }
        (image.background ? backgrounds : elements).push_back(std::move(*element));
        ++doc.images;
        doc.printoutShown = doc.printoutShown || image.printout;
    }
    for (const auto& text : page.texts) {
        const BoxText box = boxText(text);
        if (box.paras.empty()) continue;
        if (auto element = textElement(box, text, at))
            elements.push_back(std::move(*element));
        else
            ++leftOut[kDamagedItems];
    }
    for (const auto& stroke : page.ink) {
        if (stroke.points.empty()) continue;
        auto element = inkElement(stroke, at);
        if (!element) {
            ++leftOut[kDamagedItems];
            continue;
        }
        elements.push_back(std::move(*element));
        ++doc.strokes;
    }

    // Attached files other than PDFs travel inside the page file (PDFs become files of their own).
    std::vector<std::string> attachments;
    for (const auto& file : page.files) {
        if (isPdfAttachment(file)) continue;
        if (file.data.size() > kMaxAttachmentBytes) {
            ++leftOut[kLargeAttachments];
            continue;
        }
        const Point p = at.map(file.x, file.y);
        if (!p.finite()) {
            ++leftOut[kDamagedItems];
            continue;
        }
        json::Writer w({.escapeLineSeparators = true}, file.data.size() / 3 * 4 + 256);
        std::string data;
        base::appendBase64(data, file.data);
        w.beginObject().field("data", data).field("name", attachmentName(file.name));
        w.field("type", attachmentType(file.name)).field("x", p.x).field("y", p.y).endObject();
        attachments.push_back(std::move(w).str());
        ++doc.files;
    }

    std::size_t elementBytes = 0;
    for (const auto& element : attachments) elementBytes += element.size() + 1;
    for (const auto& element : backgrounds) elementBytes += element.size() + 1;
    for (const auto& element : elements) elementBytes += element.size() + 1;
    json::Writer w({.escapeLineSeparators = true}, elementBytes + 256);
    w.beginObject();
    if (!attachments.empty()) {
        w.key("attachments").beginArray();
        for (const auto& element : attachments) w.raw(element);
        w.endArray();
    }
    w.field("blankPageCount", 1);
    if (page.created) w.field("created", isoTime(*page.created));
    w.field("currentPage", 0);
    if (!page.date.empty()) w.field("pageDate", page.date);
    if (auto extra = at.extraHeight()) w.key("pageExtra").beginArray().value(*extra).endArray();
    if (!page.time.empty()) w.field("pageTime", page.time);
    w.field("paperStyle", "blank").field("pdfPageCount", 0);
    w.key("strokesByPage").beginArray().beginArray();
    // The background met last goes first.
    for (auto it = backgrounds.rbegin(); it != backgrounds.rend(); ++it) w.raw(*it);
    for (const auto& element : elements) w.raw(element);
    w.endArray().endArray().field("version", 1).endObject();
    doc.json = std::move(w).str();
    return doc;
}

Result<PageFile> buildJotwick(const onenote::Page& page, LeftOut& leftOut) {
    PageDocument doc = pageDocument(page, leftOut);
    auto zipped = TRY(pagefile::writeDocument(doc.json));
    return PageFile{std::move(zipped), doc.strokes, doc.images, doc.files, doc.printoutShown};
}

}  // namespace onenote_import
