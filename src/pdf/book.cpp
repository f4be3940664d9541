// The book is one cairo PDF surface, written into memory. Each page gets a cairo context
// of its own, so that a drawing error on one page (cairo's errors stick to the context)
// cannot spoil the pages after it. PDFs are rendered by poppler onto the same surface as
// vector graphics and text, not as pictures, and their notes are drawn on top.
#include "pdf/book.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <optional>
#include <string>

#include "json/document.h"
#include "pdf/poppler.h"
#include "pdf/sheet.h"

namespace pdf {
namespace {

// A notice page: a sheet's width, a sixth of its height.
constexpr double kNoticeWidth = kSheetWidth, kNoticeHeight = kSheetHeight / 6, kNoticeFontSize = 60;

// The height of sheet `s` in page units: a sheet's, and its "pageExtra" below it.
double sheetHeight(const json::Value& root, std::size_t s) {
    const std::optional<json::Value> extras = root.find("pageExtra");
    if (!extras || s >= extras->size()) return kSheetHeight;
    const std::optional<double> extra = (*extras)[s].number();
    return kSheetHeight + (extra && *extra > 0 && *extra < 1e6 ? *extra : 0);
}

// The PDF page (from 0) each sheet of the notes shows, -1 for a blank sheet: "pdfPages", or
// without it the first pages in order (the notes of a PDF never annotated: every page).
std::vector<int> sheetPages(const json::Value& root, int pages) {
    std::vector<int> shown;
    const std::optional<json::Value> listed = root.find("pdfPages");
    const std::optional<json::Value> sheets = root.find("strokesByPage");
    if (listed && listed->size() > 0) {
        for (std::size_t s = 0; s < listed->size(); ++s) {
            const std::optional<double> p = (*listed)[s].number();
            shown.push_back(p && *p >= 0 && *p < pages ? static_cast<int>(*p) : -1);
        }
        return shown;
    }
    const std::size_t count =
        std::max<std::size_t>(static_cast<std::size_t>(pages), sheets ? sheets->size() : 0);
    for (std::size_t s = 0; s < count; ++s)
        shown.push_back(s < static_cast<std::size_t>(pages) ? static_cast<int>(s) : -1);
    return shown;
}

class CairoBook final : public Book {
  public:
    CairoBook() {
        surface_ = cairo_pdf_surface_create_for_stream(
            [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            },
            &out_, kSheetWidth * kPointsPerUnit, kSheetHeight * kPointsPerUnit);
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Skeinfold");
    }
    ~CairoBook() override {
        if (surface_) cairo_surface_destroy(surface_);
    }

    void addPage(std::string_view document, std::string_view title) override {
        Result<json::Document> parsed = json::Document::parse(document);
        const std::optional<json::Value> sheets =
            parsed ? parsed->root().find("strokesByPage") : std::nullopt;
        if (!sheets || sheets->size() == 0) {
            beginPage(kSheetWidth * kPointsPerUnit, kSheetHeight * kPointsPerUnit, title);
            return endPage();
        }
        for (std::size_t s = 0; s < sheets->size(); ++s) {
            cairo_t* cr =
                beginPage(kSheetWidth * kPointsPerUnit, sheetHeight(parsed->root(), s) * kPointsPerUnit,
                          s == 0 ? title : std::string_view());
            cairo_scale(cr, kPointsPerUnit, kPointsPerUnit);
            drawSheet(cr, (*sheets)[s]);
            endPage();
        }
    }

    void addAnnotatedPdf(std::string_view pdfBytes, std::string_view notesDocument,
                         std::string_view title) override {
        std::lock_guard guard(popplerLock());
        Result<DocumentPtr> document = openDocument(pdfBytes);
        const int pages = document ? poppler_document_get_n_pages(document->get()) : 0;
        if (pages <= 0) return addNotice("This PDF could not be included: " + std::string(title), title);
        Result<json::Document> notes = json::Document::parse(notesDocument.empty() ? "{}" : notesDocument);
        if (!notes) notes = json::Document::parse("{}");  // damaged notes: the PDF alone
        if (!notes) return addNotice("This PDF could not be included: " + std::string(title), title);
        const json::Value root = notes->root();
        const int start = pages_;
        const auto titled = [&] { return pages_ == start ? title : std::string_view(); };
        const std::optional<json::Value> sheets = root.find("strokesByPage");
        const std::vector<int> shown = sheetPages(root, pages);
        // The sheets in their order; a PDF page no sheet shows (one the PDF gained outside)
        // goes after the page before it, without notes.
        std::vector<bool> drawn(static_cast<std::size_t>(pages), false);
        for (int p : shown)
            if (p >= 0) drawn[static_cast<std::size_t>(p)] = true;
        int next = 0;
        const auto pagesUpTo = [&](int end) {
            for (; next < end; ++next)
                if (!drawn[static_cast<std::size_t>(next)])
                    addPdfPage(document->get(), next, std::nullopt, titled());
        };
        for (std::size_t s = 0; s < shown.size(); ++s) {
            const std::optional<json::Value> ink =
                sheets && s < sheets->size() ? std::optional((*sheets)[s]) : std::nullopt;
            if (shown[s] < 0) {
                cairo_t* cr =
                    beginPage(kSheetWidth * kPointsPerUnit, sheetHeight(root, s) * kPointsPerUnit, titled());
                cairo_scale(cr, kPointsPerUnit, kPointsPerUnit);
                if (ink) drawSheet(cr, *ink);
                endPage();
                continue;
            }
            pagesUpTo(shown[s]);
            addPdfPage(document->get(), shown[s], ink, titled());
            next = std::max(next, shown[s] + 1);
        }
        pagesUpTo(pages);
    }

    void addNotice(std::string_view message, std::string_view title) override {
        cairo_t* cr = beginPage(kNoticeWidth * kPointsPerUnit, kNoticeHeight * kPointsPerUnit, title);
        cairo_scale(cr, kPointsPerUnit, kPointsPerUnit);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.18);
        drawLines(cr, 600, 200, kNoticeFontSize, message);
        endPage();
    }

    Result<std::string> finish() override {
        if (pages_ == 0) addNotice("", "");  // a PDF holds at least one page
        cairo_surface_finish(surface_);
        const cairo_status_t status = cairo_surface_status(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        if (status != CAIRO_STATUS_SUCCESS)
            return makeError(500, std::string("could not write the PDF: ") + cairo_status_to_string(status));
        return std::move(out_);
    }

  private:
    // Page `index` of the PDF at its size, with the notes `ink` (page units laid over it at
    // its true size) when it has any.
    void addPdfPage(PopplerDocument* document, int index, const std::optional<json::Value>& ink,
                    std::string_view title) {
        const PagePtr page(poppler_document_get_page(document, index));
        double width = 0, height = 0;
        if (page) poppler_page_get_size(page.get(), &width, &height);
        if (!(width > 0 && height > 0 && width < 1e5 && height < 1e5)) width = 612, height = 792;
        cairo_t* cr = beginPage(width, height, title);
        if (page) {
            cairo_save(cr);
            poppler_page_render_for_printing(page.get(), cr);
            cairo_restore(cr);
        }
        if (ink) {
            cairo_scale(cr, kPointsPerUnit, kPointsPerUnit);
            drawSheet(cr, *ink);
        }
        endPage();
    }

    // A new page of `width` by `height` points, bookmarked as `title` unless it is empty.
    cairo_t* beginPage(double width, double height, std::string_view title) {
        cairo_pdf_surface_set_size(surface_, width, height);
        cr_ = cairo_create(surface_);
        ++pages_;
        if (!title.empty()) {
            const std::string link = "page=" + std::to_string(pages_);
            const std::string name(title);
            cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, name.c_str(), link.c_str(),
                                          CAIRO_PDF_OUTLINE_FLAG_OPEN);
        }
        return cr_;
    }
    void endPage() {
        cairo_show_page(cr_);
        cairo_destroy(cr_);
        cr_ = nullptr;
    }

    std::string out_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int pages_ = 0;
};

}  // namespace

Result<std::unique_ptr<Book>> Book::create() {
    return std::make_unique<CairoBook>();
}

}  // namespace pdf
