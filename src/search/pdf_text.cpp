#include "search/pdf_text.h"

#include "pagefile/content.h"
#include "pagefile/read.h"
#include "pdf/notes.h"
#include "pdf/text.h"
#include "platform/files.h"
#include "store/version_tag.h"

namespace search {

void addPdfText(IndexedPage& page, const std::filesystem::path& path) {
    if (Result<std::string> bytes = platform::readWholeFile(path)) {
        Result<std::vector<std::string>> texts = pdf::pageTexts(*bytes);
        for (std::size_t i = 0; texts && i < texts->size(); ++i)
            if (!(*texts)[i].empty()) page.addText(-1, std::move((*texts)[i]), static_cast<int>(i) + 1);
    }
    Result<std::string> notes = platform::readWholeFile(pdf::notesFileFor(path));
    Result<std::string> document = notes ? pagefile::readDocument(*notes) : makeError("none");
    Result<pagefile::Page> content =
        document ? pagefile::readContent(*document, {.files = false, .plainParagraphs = false})
                 : makeError("none");
    if (!content) return;
    for (pagefile::Element& element : content->elements) {
        if (auto* box = std::get_if<pagefile::TextBox>(&element))
            page.addText(box->at.element, std::move(box->text), box->at.sheet + 1);
    }
}

std::string pdfVersion(const std::filesystem::path& path) {
    std::optional<store::FileVersion> pdf = store::fileVersion(path);
    if (!pdf) return "";
    std::optional<store::FileVersion> notes = store::fileVersion(pdf::notesFileFor(path));
    return pdf->tag + (notes ? notes->tag : "");
}

}  // namespace search
