// Small PDFs made in the tests with cairo, and PDFs read back with poppler: the page count,
// the text of a page, and the darkness of a spot of a page as drawn.
#pragma once

#include <cairo-pdf.h>
#include <poppler.h>

#include <string>
#include <vector>

namespace pdftest {

// A PDF of US Letter pages, page i showing texts[i] as text.
inline std::string makePdf(const std::vector<std::string>& texts) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out, 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 20);
    for (const std::string& text : texts) {
        cairo_move_to(cr, 72, 100);
        cairo_show_text(cr, text.c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// A PDF locked with a password (the standard security handler), which no reader opens
// without it.
inline std::string lockedPdf() {
    const std::string key(32, 'x');
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
           "4 0 obj << /Filter /Standard /V 1 /R 2 /O (" +
           key + ") /U (" + key +
           ") /P -4 >> endobj\n"
           "trailer << /Root 1 0 R /Encrypt 4 0 R /Size 5 "
           "/ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>] >>\n%%EOF\n";
}

// A PDF read with poppler; empty (`ok` false) when poppler cannot open it.
class Read {
  public:
    explicit Read(const std::string& bytes) {
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        doc_ = poppler_document_new_from_bytes(data, nullptr, nullptr);
        g_bytes_unref(data);
    }
    ~Read() {
        if (doc_) g_object_unref(doc_);
    }
    bool ok() const { return doc_ != nullptr; }
    int pages() const { return doc_ ? poppler_document_get_n_pages(doc_) : 0; }
    std::string text(int page) const {
        PopplerPage* p = poppler_document_get_page(doc_, page);
        char* text = poppler_page_get_text(p);
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(p);
        return out;
    }
    // The page's size in points.
    std::pair<double, double> size(int page) const {
        PopplerPage* p = poppler_document_get_page(doc_, page);
        double w = 0, h = 0;
        poppler_page_get_size(p, &w, &h);
        g_object_unref(p);
        return {w, h};
    }
    // How dark the page is drawn at (x, y) points from its top left corner: 0 white, 1 black.
    double darkness(int page, double x, double y) const {
        PopplerPage* p = poppler_document_get_page(doc_, page);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 3);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_translate(cr, 1 - x, 1 - y);
        poppler_page_render(p, cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        const unsigned char* px =
            cairo_image_surface_get_data(image) + cairo_image_surface_get_stride(image) + 4;
        const double dark = 1 - (px[0] + px[1] + px[2]) / (3 * 255.0);
        cairo_surface_destroy(image);
        g_object_unref(p);
        return dark;
    }

  private:
    PopplerDocument* doc_ = nullptr;
};

}  // namespace pdftest
