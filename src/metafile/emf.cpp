// libemf2svg turns the EMF's records into an SVG document, which librsvg draws onto a cairo
// picture; cairo writes it as PNG. The SVG is read from memory with no base address, so
// librsvg loads nothing from elsewhere.
#include "metafile/emf.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace metafile {
namespace {

constexpr std::size_t kMaxBytes = 64 << 20;
constexpr double kMaxHeightRatio = 8;  // a picture this much taller than wide is cut there

// The EMF as an SVG document; none when libemf2svg cannot read it.
Result<std::string> emfToSvg(std::span<const std::uint8_t> bytes) {
    std::vector<char> copy(bytes.begin(), bytes.end());  // the library takes a mutable buffer
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = true;
    char* svg = nullptr;
    std::size_t length = 0;
    const int ok = emf2svg(copy.data(), copy.size(), &svg, &length, &options);
    std::string out = ok && svg ? std::string(svg, length) : std::string();
    std::free(svg);
    if (out.empty()) return makeError("the EMF picture could not be read");
    return out;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

Result<std::string> svgToPng(const std::string& svg, int maxWidth) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return makeError("the EMF picture could not be drawn");
    }
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) ||
        !(w >= 1 && h >= 1 && w < 1e6 && h < 1e6)) {
        g_object_unref(handle);
        return makeError("the EMF picture has no size");
    }
    const double scale = std::min(1.0, maxWidth / w);
    const int pw = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int ph = std::max(1, static_cast<int>(std::lround(std::min(h, w * kMaxHeightRatio) * scale)));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(image);
    const RsvgRectangle viewport{0, 0, w * scale, h * scale};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    g_object_unref(handle);
    std::string png;
    const bool written =
        drawn && cairo_surface_write_to_png_stream(image, appendPng, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    if (!written) return makeError("the EMF picture could not be drawn");
    return png;
}

}  // namespace

Result<std::string> emfToPng(std::span<const std::uint8_t> bytes, int maxWidth) {
    if (!isEmf(bytes) || bytes.size() > kMaxBytes) return makeError("not an EMF picture");
    const std::string svg = TRY(emfToSvg(bytes));
    return svgToPng(svg, std::max(1, maxWidth));
}

}  // namespace metafile
