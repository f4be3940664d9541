#include "import/page_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "import/zip_writer.h"
#include "json/writer.h"

namespace onenote_import {

namespace {

constexpr double kUnitsPerInch = 220;
constexpr double kMaxWidth = 2400;
constexpr double kOffset = 600;
constexpr double kPageHeight = 3200;
constexpr double kFontUnits = 33;

bool finite(double v) {
    return std::isfinite(v);
}

// Unicode code points in UTF-8 text.
std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t longestLine(const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, codePoints(line));
    return longest;
}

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
            const double width = std::min(static_cast<double>(longestLine(text.lines)) * 0.075, 7.0);
            include(text.x, text.y, text.x + width, text.y + 0.25 * static_cast<double>(text.lines.size()));
        }
        scale = kUnitsPerInch;
        if (kUnitsPerInch * (0.25 + maxX) > kMaxWidth) scale = kMaxWidth / (0.25 + maxX);
        if (minX < 0 || minY < 0) {
            const double w = maxX - minX + 0.25;
            if (scale * w > kMaxWidth) scale = kMaxWidth / w;
        }
    }

    Point map(double x, double y) const {
        return {round2((x - minX) * scale + kOffset), round2((y - minY) * scale + kOffset)};
    }
    // Extra page height in page units, or nothing when the content fits.
    std::optional<double> extraHeight() const {
        const double e = (maxY - minY + 0.5) * scale - kPageHeight;
        if (e > 0) return std::ceil(e);
        return std::nullopt;
    }

    double scale = kUnitsPerInch;

  private:
    // The left/top of an element lowers the origin; its right/bottom raises the extent.
    void include(double left, double top, double right, double bottom) {
        if (finite(left) && left < minX) minX = left;
        if (finite(top) && top < minY) minY = top;
        if (finite(right) && right > maxX) maxX = right;
        if (finite(bottom) && bottom > maxY) maxY = bottom;
    }

    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

void writePoints(json::Writer& w, std::initializer_list<Point> points) {
    w.key("points").beginArray();
    for (const auto& p : points) w.beginObject().field("x", p.x).field("y", p.y).endObject();
    w.endArray();
}

std::string colorText(std::uint32_t color) {
    char buffer[8];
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
    if (image.background) w.field("bg", true);
    w.field("color", "#000000").field("opacity", 1);
    writePoints(w, {a, b});
    w.field("shape", "image").field("size", 1).field("smooth", false);
    // The data URL is built once in place; Base64 needs no escaping, so the writer copies it
    // in one run.
    std::string src;
    src.reserve(5 + mime.size() + 8 + (image.data.size() + 2) / 3 * 4);
    src.append("data:").append(mime).append(";base64,");
    appendBase64(src, image.data);
    w.field("src", src);
    w.endObject();
    return std::move(w).str();
}

// The block's lines as one text without trailing line feeds and spaces; "" when blank.
std::string blockText(const onenote::Text& text) {
    std::string joined;
    for (std::size_t i = 0; i < text.lines.size(); ++i) joined += (i ? "\n" : "") + text.lines[i];
    while (!joined.empty() && (joined.back() == '\n' || joined.back() == ' ')) joined.pop_back();
    if (joined.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return {};
    return joined;
}

std::optional<std::string> textElement(const std::string& joined, const onenote::Text& text,
                                       const Placement& at) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = joined.find('\n', start);
        lines.push_back(joined.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const double font = kFontUnits * at.scale / kUnitsPerInch;
    const double boxW = std::ceil(static_cast<double>(longestLine(lines)) * font * 0.52) + 12;
    const double boxH = std::ceil(static_cast<double>(lines.size()) * font * 1.3) + 12;
    const Point p = at.map(text.x, text.y);
    if (!p.finite()) return std::nullopt;

    json::Writer w({.escapeLineSeparators = true});
    w.beginObject().field("boxH", boxH).field("boxW", boxW).field("color", "#1a1a2e");
    w.field("fontSize", round2(font)).field("opacity", 1);
    writePoints(w, {p, {p.x + boxW, p.y}, {p.x + boxW, p.y + boxH}, {p.x, p.y + boxH}});
    w.field("size", 1).field("smooth", false).field("text", joined).endObject();
    return std::move(w).str();
}

std::optional<std::string> inkElement(const onenote::InkStroke& stroke, const Placement& at) {
    std::vector<Point> points;
    for (const auto& [x, y] : stroke.points)
        if (Point p = at.map(x, y); p.finite()) points.push_back(p);
    if (points.empty()) return std::nullopt;
    double opacity = round2(std::max(0.05, stroke.alpha));
    if (stroke.highlighter && stroke.alpha >= 1) opacity = 0.4;
    double size = round2(stroke.width * at.scale);
    if (!(size >= 1)) size = 1;  // also for a width that is not finite
    if (!finite(opacity)) opacity = 1;

    json::Writer w({.escapeLineSeparators = true});
    w.beginObject().field("color", colorText(stroke.color)).field("opacity", opacity);
    w.key("points").beginArray();
    for (const auto& p : points) w.beginObject().field("x", p.x).field("y", p.y).endObject();
    w.endArray();
    w.field("shape", "freehand").field("size", size).field("smooth", points.size() >= 3);
    if (stroke.highlighter) w.field("tip", "square");
    w.endObject();
    return std::move(w).str();
}

}  // namespace

double round2(double v) {
    return std::round(v * 100) / 100;
}

void appendBase64(std::string& out, std::span<const std::uint8_t> data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    out.resize(start + (data.size() + 2) / 3 * 4);
    char* to = out.data() + start;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        to[0] = kAlphabet[(n >> 18) & 63];
        to[1] = kAlphabet[(n >> 12) & 63];
        to[2] = kAlphabet[(n >> 6) & 63];
        to[3] = kAlphabet[n & 63];
        to += 4;
    }
    if (const std::size_t rest = data.size() - i; rest > 0) {
        const std::uint32_t n = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        to[0] = kAlphabet[(n >> 18) & 63];
        to[1] = kAlphabet[(n >> 12) & 63];
        to[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        to[3] = '=';
    }
}

std::string base64(std::span<const std::uint8_t> data) {
    std::string out;
    appendBase64(out, data);
    return out;
}

PageDocument pageDocument(const onenote::Page& page, LeftOut& leftOut) {
    const Placement at(page);
    PageDocument doc;
    std::vector<std::string> backgrounds, elements;
    for (const auto& image : page.images) {
        const auto mime = mimeType(image.ext);
        if (!mime) {
            ++leftOut[kUnshownPictures];
            continue;
        }
        auto element = imageElement(image, at, *mime);
        if (!element) {
            ++leftOut[kDamagedItems];
            continue;
        }
        (image.background ? backgrounds : elements).push_back(std::move(*element));
        ++doc.images;
    }
    for (const auto& text : page.texts) {
        const std::string joined = blockText(text);
        if (joined.empty()) continue;
        if (auto element = textElement(joined, text, at))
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

    std::size_t elementBytes = 0;
    for (const auto& element : backgrounds) elementBytes += element.size() + 1;
    for (const auto& element : elements) elementBytes += element.size() + 1;
    json::Writer w({.escapeLineSeparators = true}, elementBytes + 256);
    w.beginObject().field("blankPageCount", 1).field("currentPage", 0);
    if (auto extra = at.extraHeight()) w.key("pageExtra").beginArray().value(*extra).endArray();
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
    auto zipped = zipSingleEntry("strokes.json", doc.json, kPageFileLevel);
    if (!zipped) return std::unexpected(zipped.error());
    return PageFile{std::move(*zipped), doc.strokes, doc.images};
}

}  // namespace onenote_import
