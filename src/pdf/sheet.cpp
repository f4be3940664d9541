// Elements are drawn as the app's page draws them (web/src/elements.js), where a PDF can:
// ink as its polyline, or through the midpoints as quadratic curves when smooth, at its
// size (a pen's pressure is not followed: the line keeps the stroke's size); highlighter
// ink (a square tip) multiplied over what is under it; text boxes as lines of real text in
// an embedded font, so that the PDF's text can be selected and searched; PNG and JPEG
// pictures (JPEG embedded as it is).
#include "pdf/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"

namespace pdf {
namespace {

// Lengths are in page units, but kLineHeight is a multiple of the font size. The default size 33
// is 33 * 72 / 220 = 10.8 PDF points.
constexpr double kTextPad = 6, kLineHeight = 1.3, kDefaultFontSize = 33, kMaxFontSize = 4000;
constexpr const char* kFont = "DejaVu Sans";

struct Point {
    double x, y;
};

// A missing key, a value that is no number and a NaN or infinity all come back as nothing, so one
// value_or at the caller covers them.
std::optional<double> numberOf(const json::Value& object, std::string_view key) {
    const std::optional<json::Value> value = object.find(key);
    const std::optional<double> n = value ? value->number() : std::nullopt;
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// The view is used after the local `value` is gone, so its bytes must belong to the document and
// not to that object.
std::string_view stringOf(const json::Value& object, std::string_view key) {
    const std::optional<json::Value> value = object.find(key);
    return value ? value->string().value_or(std::string_view()) : std::string_view();
}

// A point without a finite x and y is dropped and later ones move up: with the second of three
// unreadable, pts[1] is the third.
std::vector<Point> pointsOf(const json::Value& element) {
    std::vector<Point> points;
    const std::optional<json::Value> list = element.find("points");
    if (!list) return points;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::optional<double> x = numberOf((*list)[i], "x"), y = numberOf((*list)[i], "y");
        if (x && y) points.push_back({*x, *y});
    }
    return points;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rgb" or "#rrggbb" with the element's opacity; `fallback` for any other colour.
void setColor(cairo_t* cr, const json::Value& element, std::string_view fallback) {
    std::string_view color = stringOf(element, "color");
    const auto valid = [](std::string_view c) {
        return (c.size() == 4 || c.size() == 7) && c[0] == '#' &&
               std::all_of(c.begin() + 1, c.end(), [](char d) { return hexDigit(d) >= 0; });
    };
    // The fallback is not checked, so callers must pass a well-formed "#rgb" or "#rrggbb".
    if (!valid(color)) color = fallback;
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        // A short digit counts twice, as d * 16 + d = d * 17: the 8 of "#f80" gives 136, the same
        // as the 88 of "#ff8800".
        rgb[i] = color.size() == 4 ? hexDigit(color[1 + i]) * 17 / 255.0
                                   : (hexDigit(color[1 + 2 * i]) * 16 + hexDigit(color[2 + 2 * i])) / 255.0;
    }
    // The lower bound keeps an element with opacity 0 faintly visible; one without an opacity is
    // opaque.
    const double opacity = std::clamp(numberOf(element, "opacity").value_or(1), 0.02, 1.0);
    cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], opacity);
}

// Only builds the path, which the caller strokes; `pts` must not be empty.
void tracePath(cairo_t* cr, const std::vector<Point>& pts, bool smooth) {
    cairo_move_to(cr, pts[0].x, pts[0].y);
    if (pts.size() == 1) {
        // A tiny segment gives the line caps a place and a direction, so a single tap shows as a
        // dot about as wide as the line.
        cairo_line_to(cr, pts[0].x + 0.01, pts[0].y);
        return;
    }
    if (!smooth || pts.size() < 3) {
        for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
        return;
    }
    // The quadratic curve through the midpoints, as the cubic curve cairo draws.
    Point from = pts[0];
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const Point c = pts[i], to{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
        // The cubic's control points lie two thirds of the way from each end to the quadratic's
        // control point c. For (0,0), (6,6), (12,0): c is (6,6), the curve ends at the midpoint
        // (9,3), and the controls are (4,4) and (7,5).
        cairo_curve_to(cr, from.x + 2 * (c.x - from.x) / 3, from.y + 2 * (c.y - from.y) / 3,
                       to.x + 2 * (c.x - to.x) / 3, to.y + 2 * (c.y - to.y) / 3, to.x, to.y);
        from = to;
    }
    // The curves stop at the last midpoint, so a straight piece covers the rest; above, from (9,3)
    // to (12,0).
    cairo_line_to(cr, pts.back().x, pts.back().y);
}

// Also takes every element that is neither picture nor text, whatever its shape. The operator and
// line settings stay on the context until drawSheet restores it.
void drawInk(cairo_t* cr, const json::Value& element, const std::vector<Point>& pts) {
    const bool square = stringOf(element, "tip") == "square";
    const std::optional<json::Value> smooth = element.find("smooth");
    setColor(cr, element, "#000000");
    cairo_set_line_width(cr, std::max(0.5, numberOf(element, "size").value_or(1)));
    cairo_set_line_cap(cr, square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, square ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND);
    if (square) cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);  // the highlighter lets ink show through
    tracePath(cr, pts, smooth && smooth->boolean().value_or(false));
    cairo_stroke(cr);
}

// pts[0] is the top left corner of the box. Text is not wrapped to a width: only its own newlines
// break lines.
void drawText(cairo_t* cr, const json::Value& element, const std::vector<Point>& pts) {
    const double given = numberOf(element, "fontSize").value_or(0);
    // A missing, zero or negative size gives the default; a larger one than kMaxFontSize is cut to
    // it.
    const double size = given > 0 ? std::min(given, kMaxFontSize) : kDefaultFontSize;
    setColor(cr, element, "#1a1a2e");
    drawLines(cr, pts[0].x + kTextPad, pts[0].y + kTextPad, size, stringOf(element, "text"));
}

// The width and height of a JPEG, from its frame header; none when there is none.
std::optional<std::pair<int, int>> jpegSize(std::string_view b) {
    // Through unsigned char, as a plain char may be negative and would then never equal 0xFF.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    std::size_t i = 2;
    if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    // Walks the segments after the two-byte start marker; the bound keeps the furthest read,
    // byte(i + 8), inside the data.
    while (i + 9 < b.size()) {
        if (byte(i) != 0xFF) return std::nullopt;
        const unsigned marker = byte(i + 1);
        const std::size_t length = byte(i + 2) << 8 | byte(i + 3);
        // C4, C8 and CC lie in the range of the frame markers but are not frames, so their bytes
        // hold no size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Height comes before width in the header, and the pair is width first: bytes 01 E0 02 80
        // from i + 5 give (640, 480).
        if (frame) return std::pair<int, int>(byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6));
        // The length counts its own two bytes but not the marker's: a segment of length 16 at 2
        // leads to 20.
        i += 2 + length;
    }
    return std::nullopt;
}

// Read position over bytes owned by the caller; `at` never passes their end, so the subtraction in
// readPng cannot wrap.
struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    PngSource& source = *static_cast<PngSource*>(closure);
    // cairo wants exactly `length` bytes, so a shorter rest is an error and not a partial read.
    if (source.bytes.size() - source.at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(source.bytes.data() + source.at, length, data);
    source.at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The picture as a cairo surface (nullptr when it cannot be read); a JPEG's bytes go into
// the PDF as they are.
cairo_surface_t* pictureSurface(std::string_view mime, const std::string& bytes) {
    if (mime == "image/png") {
        PngSource source{bytes};
        cairo_surface_t* image = cairo_image_surface_create_from_png_stream(readPng, &source);
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) return image;
        // On failure cairo returns a surface in an error state, not a null pointer, and it still
        // has to be released.
        cairo_surface_destroy(image);
        return nullptr;
    }
    const std::optional<std::pair<int, int>> size = mime == "image/jpeg" ? jpegSize(bytes) : std::nullopt;
    if (!size || size->first <= 0 || size->second <= 0) return nullptr;
    // The pixels are never filled: the surface gives the size, and the PDF takes the attached JPEG
    // in their place.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->first, size->second);
    // cairo does not copy the attached data, so it gets a heap copy that its callback deletes with
    // the surface. Until the call succeeds the copy is still ours, hence the delete below.
    auto* copy = new std::string(bytes);
    if (cairo_surface_set_mime_data(
            image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
            [](void* data) { delete static_cast<std::string*>(data); }, copy) != CAIRO_STATUS_SUCCESS) {
        delete copy;
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

void drawPicture(cairo_t* cr, const json::Value& element, const std::vector<Point>& pts) {
    const std::string_view src = stringOf(element, "src");
    constexpr std::string_view kScheme = "data:", kBase64 = ";base64,";
    const std::size_t comma = src.find(kBase64);
    // Needs two corners and a base64 data URL. In "data:image/png;base64,..." `comma` is 14, the
    // type is the 9 characters from 5, and the content starts at 22.
    if (pts.size() < 2 || !src.starts_with(kScheme) || comma == std::string_view::npos) return;
    const std::optional<std::string> bytes = base::decodeBase64(src.substr(comma + kBase64.size()));
    if (!bytes) return;
    cairo_surface_t* image = pictureSurface(src.substr(kScheme.size(), comma - kScheme.size()), *bytes);
    if (!image) return;
    const double w = pts[1].x - pts[0].x, h = pts[1].y - pts[0].y;
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    // Corners given in reverse order draw nothing, and a zero scale, which would put the context
    // in an error state, is kept out.
    if (w > 0 && h > 0 && iw > 0 && ih > 0) {
        cairo_translate(cr, pts[0].x, pts[0].y);
        // Scaled after the move, so the corner stays in page units: a 400 by 400 picture in a 200
        // by 100 box is scaled by 0.5 and 0.25.
        cairo_scale(cr, w / iw, h / ih);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint_with_alpha(cr, std::clamp(numberOf(element, "opacity").value_or(1), 0.02, 1.0));
    }
    // Releases only our reference; the context holds its own while the picture is its source.
    cairo_surface_destroy(image);
}

// An empty text still counts as text, but an element with another shape does not, even when it has
// a text.
bool isText(const json::Value& element) {
    const std::optional<json::Value> text = element.find("text");
    const std::string_view shape = stringOf(element, "shape");
    return text && text->string() && (shape.empty() || shape == "text");
}

}  // namespace

void drawLines(cairo_t* cr, double x, double y, double size, std::string_view text) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Each line sits in the middle of its line height, as the page's "middle" baseline.
    const double middleToBaseline = (font.ascent - font.descent) / 2;
    // A newline at the very end adds no line, while an empty line in between keeps its height.
    for (int i = 0; !text.empty() || i == 0; ++i) {
        const std::size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        // `y` is the top of the text, not a baseline. At size 33 lines are 42.9 units apart and
        // the first one's middle is 21.45 below `y`.
        cairo_move_to(cr, x, y + (i + 0.5) * size * kLineHeight + middleToBaseline);
        cairo_show_text(cr, line.c_str());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void drawSheet(cairo_t* cr, const json::Value& sheet) {
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        const json::Value element = sheet[i];
        if (!element.isObject()) continue;
        const std::vector<Point> pts = pointsOf(element);
        // The draw functions read pts[0] unchecked, so an element without a usable point must stop
        // here.
        if (pts.empty()) continue;
        // Keeps one element's colour, operator and scale from reaching the next; later elements
        // are drawn over earlier ones.
        cairo_save(cr);
        if (stringOf(element, "shape") == "image")
            drawPicture(cr, element, pts);
        else if (isText(element))
            drawText(cr, element, pts);
        else
            drawInk(cr, element, pts);
        cairo_restore(cr);
    }
}

}  // namespace pdf
