// Pages become PDF pages sheet by sheet, and PDFs come with their notes drawn over them
// (pdf/book.h). Anything that cannot be read becomes a page that says so, so that one
// damaged file never spoils the rest of the export.
#include "export/pdf.h"

#include <filesystem>

#include "base/text.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "export/handler.h"
#include "pagefile/format.h"
#include "pagefile/read.h"
#include "pdf/book.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/paths.h"
#include "store/tree.h"

namespace notebook_export {
namespace {

namespace fs = std::filesystem;

bool isPdf(std::string_view file) {
    return base::lowerAscii(file).ends_with(".pdf");
}

// The document of the PDF's notes page file; "" when it has none or it cannot be read.
std::string notesOf(const fs::path& pdfPath) {
    Result<std::string> bytes =
        platform::readWholeFile(store::pdfNotesPath(pdfPath), platform::FinalLink::refuse);
    return bytes ? pagefile::readDocument(*bytes).value_or("") : "";
}

// The page or PDF at `path` (its file name `file`) added to the book. A file that went away
// since the listing is left out.
void addFile(pdf::Book& book, const fs::path& path, std::string_view file) {
    Result<std::string> bytes = platform::readWholeFile(path, platform::FinalLink::refuse);
    if (!bytes) return;
    if (isPdf(file)) return book.addAnnotatedPdf(*bytes, notesOf(path), file);
    const std::string title = store::displayName(file);
    Result<std::string> document = pagefile::readDocument(*bytes);
    if (!document) return book.addNotice("This page could not be included: " + title, title);
    book.addPage(*document, title);
}

void sendPdf(http::Response& res, pdf::Book& book, const std::string& name) {
    Result<std::string> bytes = book.finish();
    if (!bytes) return core::jsonError(res, bytes.error());
    res.setHeader("Content-Type", "application/pdf");
    res.setHeader("Content-Disposition", attachmentHeader(store::cleanName(name, "export") + ".pdf"));
    res.setStatus(200);
    res.write(*bytes);
}

void exportFile(http::Request& req, http::Response& res, pdf::Book& book) {
    Result<store::FileTarget> target = store::fileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    const std::string& file = target->query.file;
    if (!isPdf(file) && !base::lowerAscii(file).ends_with(pagefile::kExtension))
        return core::jsonError(res, 403, "unsupported file type");
    if (!platform::readWholeFile(target->path, platform::FinalLink::refuse))
        return core::jsonError(res, 404, "file not found");
    addFile(book, target->path, file);
    sendPdf(res, book, isPdf(file) ? file.substr(0, file.size() - 4) : store::displayName(file));
}

void exportNotebook(http::Request& req, http::Response& res, pdf::Book& book) {
    const std::string notebook = req.query().get("notebook");
    if (notebook.empty()) return core::jsonError(res, 400, "missing parameters");
    Result<fs::path> folder = store::safeNotebookPath(notebook);
    // Names that begin with a dot are the store's own folders (trash, archive), not notebooks.
    if (!folder || notebook.starts_with('.')) return core::jsonError(res, 400, "invalid path");
    if (!store::isFolder(*folder)) return core::jsonError(res, 404, "notebook not found");
    Result<store::Tree> tree = store::readTree(core::notebooksDir());
    if (!tree) return core::jsonError(res, 500, "could not read notebook");
    for (const store::Notebook& entry : tree->notebooks) {
        if (entry.name != notebook) continue;
        for (const store::Section& section : entry.sections) {
            for (const store::FileEntry& file : section.files) {
                if (store::isPdfNotesName(file.name)) continue;  // drawn over its PDF
                addFile(book, *folder / store::fromUtf8(section.name) / store::fromUtf8(file.name),
                        file.name);
            }
        }
    }
    sendPdf(res, book, notebook);
}

}  // namespace

void exportPdf(http::Request& req, http::Response& res) {
    Result<std::unique_ptr<pdf::Book>> book = pdf::Book::create();
    if (!book) return core::jsonError(res, book.error());
    if (req.query().has("file")) return exportFile(req, res, **book);
    exportNotebook(req, res, **book);
}

}  // namespace notebook_export
