#include "search/pdf_text.h"

#include "json/document.h"
#include "pagefile/content.h"
#include "pagefile/read.h"
#include "pdf/text.h"
#include "platform/files.h"
#include "store/names.h"
#include "store/version_tag.h"

namespace search {
namespace {

// The PDF page (from 1) of each sheet of the notes by their "pdfPages" (from 0; -1 for a blank
// sheet, which counts as the page before it); empty without that key: sheet i is page i + 1.
std::vector<int> pdfPageOfSheets(std::string_view document) {
    std::vector<int> pages;
    Result<json::Document> parsed = json::Document::parse(document);
    const std::optional<json::Value> listed = parsed ? parsed->root().find("pdfPages") : std::nullopt;
    int last = 1;
    for (std::size_t s = 0; listed && s < listed->size(); ++s) {
        const std::optional<double> p = (*listed)[s].number();
        if (p && *p >= 0 && *p < 1e7) last = static_cast<int>(*p) + 1;
        pages.push_back(last);
    }
    return pages;
}

}  // namespace

void addPdfText(IndexedPage& page, const std::filesystem::path& path) {
    if (Result<std::string> bytes = platform::readWholeFile(path)) {
        Result<std::vector<std::string>> texts = pdf::pageTexts(*bytes);
        for (std::size_t i = 0; texts && i < texts->size(); ++i)
            if (!(*texts)[i].empty()) page.addText(-1, std::move((*texts)[i]), static_cast<int>(i) + 1);
    }
    Result<std::string> notes = platform::readWholeFile(store::pdfNotesPath(path));
    Result<std::string> document = notes ? pagefile::readDocument(*notes) : makeError("none");
    Result<pagefile::Page> content =
        document ? pagefile::readContent(*document, {.files = false, .plainParagraphs = false})
                 : makeError("none");
    if (!content) return;
    const std::vector<int> pages = pdfPageOfSheets(*document);
    for (pagefile::Element& element : content->elements) {
        if (auto* box = std::get_if<pagefile::TextBox>(&element)) {
            const auto sheet = static_cast<std::size_t>(box->at.sheet);
            page.addText(box->at.element, std::move(box->text),
                         sheet < pages.size() ? pages[sheet] : box->at.sheet + 1);
        }
    }
}

std::string pdfVersion(const std::filesystem::path& path) {
    std::optional<store::FileVersion> pdf = store::fileVersion(path);
    if (!pdf) return "";
    std::optional<store::FileVersion> notes = store::fileVersion(store::pdfNotesPath(path));
    return pdf->tag + (notes ? notes->tag : "");
}

}  // namespace search
