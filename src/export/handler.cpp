// The archive holds the notebook's folder as the store keeps it: the notebook's order
// file, its sections (folders whose names do not begin with ".") with their page files,
// PDFs and order and subpage files. Writes in progress (".tmp"), links, and the hidden
// working folders are left out, as the tree leaves them out.
//
// With a format ("html", "md") the archive holds the pages for reading instead: each page
// rendered to one file, its pictures and attached files in a folder beside it, subpages in
// a folder named after their parent page, PDFs as they are (docs/export.md). With a `file`
// the answer is that one page in a format. With "pdf" the answer is one PDF (export/pdf.h).
#include "export/handler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "base/text.h"
#include "core/api.h"
#include "export/html.h"
#include "export/markdown.h"
#include "export/page_parts.h"
#include "export/pdf.h"
#include "pagefile/format.h"
#include "pagefile/read.h"
#include "platform/files.h"
#include "store/api/request.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"
#include "zip/stream_writer.h"

namespace notebook_export {
namespace {

namespace fs = std::filesystem;

enum class Format { files, html, markdown, pdf };
enum class Kind { folder, file, page };

struct Entry {
    std::string name;  // the path inside the archive, "/"-separated; of a page, without extension
    fs::path path;
    Kind kind;
    std::uint64_t size;
    std::chrono::system_clock::time_point modified;
};

std::chrono::system_clock::time_point modifiedTime(const fs::path& path) {
    std::error_code ec;
    fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return {};
    return std::chrono::file_clock::to_sys(time);
}

// The folder entry of `folder` followed by its regular files.
Status addFolder(std::vector<Entry>& entries, const fs::path& folder, const std::string& name,
                 store::NameList* subfolders) {
    const store::Listing listing = TRY(store::listFolder(folder));
    entries.push_back({name, folder, Kind::folder, 0, modifiedTime(folder)});
    for (const std::string& file : listing.others) {
        if (file.ends_with(".tmp")) continue;
        fs::path path = folder / store::fromUtf8(file);
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() != fs::file_type::regular || platform::isLink(path)) continue;
        std::uint64_t size = fs::file_size(path, ec);
        if (ec) continue;
        entries.push_back({name + "/" + file, path, Kind::file, size, modifiedTime(path)});
    }
    if (subfolders) {
        for (const std::string& sub : listing.folders)
            if (!sub.starts_with('.')) subfolders->push_back(sub);
    }
    return {};
}

Result<std::vector<Entry>> notebookEntries(const fs::path& folder, const std::string& notebook) {
    std::vector<Entry> entries;
    store::NameList sections;
    TRY(addFolder(entries, folder, notebook, &sections));
    for (const std::string& section : sections) {
        // A section that cannot be listed is left out, as the tree leaves it out.
        (void)addFolder(entries, folder / store::fromUtf8(section), notebook + "/" + section, nullptr);
    }
    return entries;
}

// The folders a file of a section sits in below the section: its parent pages' titles,
// the topmost first, by the section's subpage file. A parent that is not among the
// section's files, or a loop of parents, ends the chain.
std::string parentFolders(const std::string& file, const std::map<std::string, std::string>& parentOf,
                          const std::set<std::string>& files) {
    std::string folders;
    std::set<std::string> seen{file};
    for (auto it = parentOf.find(file); it != parentOf.end(); it = parentOf.find(it->second)) {
        if (!files.contains(it->second) || !seen.insert(it->second).second) break;
        folders.insert(0, store::displayName(it->second) + "/");
    }
    return folders;
}

// A section's pages (to render) and PDFs (to copy), under their place in the page tree.
void addSectionPages(std::vector<Entry>& entries, const fs::path& folder, const std::string& name) {
    std::vector<Entry> listed;
    if (!addFolder(listed, folder, name, nullptr)) return;  // left out, as the tree leaves it out
    const auto fileOf = [&](const Entry& entry) { return entry.name.substr(name.size() + 1); };
    std::set<std::string> files;
    for (std::size_t i = 1; i < listed.size(); ++i) files.insert(fileOf(listed[i]));
    std::map<std::string, std::string> parentOf;
    for (const auto& [parent, children] : store::readSubpagesFile(folder).value_or(store::SubpageMap{}))
        for (const std::string& child : children) parentOf.emplace(child, parent);
    entries.push_back(std::move(listed[0]));  // the section's folder
    for (std::size_t i = 1; i < listed.size(); ++i) {
        Entry& entry = listed[i];
        const std::string file = fileOf(entry);
        if (!store::isAllowedExtension(file)) continue;
        const bool page = !base::lowerAscii(file).ends_with(".pdf");
        entry.name =
            name + "/" + parentFolders(file, parentOf, files) + (page ? store::displayName(file) : file);
        if (page) entry.kind = Kind::page;
        entries.push_back(std::move(entry));
    }
}

Result<std::vector<Entry>> pageEntries(const fs::path& folder, const std::string& notebook) {
    std::vector<Entry> entries;
    store::NameList sections;
    {
        std::vector<Entry> top;
        TRY(addFolder(top, folder, notebook, &sections));
        entries.push_back(std::move(top.front()));
    }
    for (const std::string& section : sections)
        addSectionPages(entries, folder / store::fromUtf8(section), notebook + "/" + section);
    return entries;
}

bool fitsZip(const std::vector<Entry>& entries) {
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) bytes += entry.name.size() * 2 + 1 + entry.size;
    return zipfile::StreamWriter::fits(entries.size(), bytes);
}

bool isAttrChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<Format> formatOf(std::string_view name) {
    if (name.empty()) return Format::files;
    if (name == "html") return Format::html;
    if (name == "md") return Format::markdown;
    if (name == "pdf") return Format::pdf;
    return makeError(400, "unknown export format");
}

// The page in a page file's bytes; a damaged one is a page with nothing on it, which the
// export writes with its title only.
pagefile::Page pageOf(std::string_view bytes) {
    Result<std::string> document = pagefile::readDocument(bytes);
    Result<pagefile::Page> page = document ? pagefile::readContent(*document) : makeError("damaged");
    return page ? std::move(*page) : pagefile::Page{};
}

// The page rendered in `format` as `folder` + `name` with its extension, titled `title`,
// and its pictures and attached files in the folder beside it.
Status addRenderedPage(zipfile::StreamWriter& archive, const std::string& folder, const std::string& name,
                       const std::string& title, const pagefile::Page& page, Format format,
                       std::chrono::system_clock::time_point modified) {
    const bool html = format == Format::html;
    TRY(archive.addData(folder + name + (html ? ".html" : ".md"),
                        html ? renderHtml(page, title) : renderMarkdown(page, title), modified));
    const PageAssets assets = pageAssets(page, title);
    for (std::size_t i = 0; i < assets.names.size(); ++i) {
        if (!assets.names[i].empty())
            TRY(archive.addData(folder + assets.folder + "/" + assets.names[i], assetBytes(page.elements[i]),
                                modified));
    }
    return {};
}

// A page of the notebook's listing. One that went away since the listing is left out.
Status addPage(zipfile::StreamWriter& archive, const Entry& entry, Format format) {
    Result<std::string> bytes = platform::readWholeFile(entry.path);
    if (!bytes) return {};
    const std::size_t slash = entry.name.rfind('/') + 1;
    const std::string title = entry.name.substr(slash);
    return addRenderedPage(archive, entry.name.substr(0, slash), title, title, pageOf(*bytes), format,
                           entry.modified);
}

Status addEntry(zipfile::StreamWriter& archive, const Entry& entry, Format format) {
    switch (entry.kind) {
        case Kind::folder:
            return archive.addFolder(entry.name, entry.modified);
        case Kind::page:
            return addPage(archive, entry, format);
        case Kind::file:
            TRY(archive.addFile(entry.name, entry.path, entry.modified));
            return {};
    }
    return {};
}

void sendDocument(http::Response& res, const std::string& fileName, std::string_view type,
                  std::string_view body) {
    res.setHeader("Content-Type", type);
    res.setHeader("Content-Disposition", attachmentHeader(fileName));
    res.setStatus(200);
    res.write(body);
}

bool hasFiles(const PageAssets& assets) {
    return std::ranges::any_of(assets.names, [](const std::string& name) { return !name.empty(); });
}

// One page, named by the query as /api/read names it: in HTML a document that holds its
// pictures and files; in Markdown one file, or with pictures or files a zip archive of it
// and its folder of them, as the notebook's export lays them out.
void exportPage(http::Request& req, http::Response& res, Format format) {
    if (format == Format::files) return core::jsonError(res, 400, "unknown export format");
    Result<store::FileTarget> target = store::fileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    if (!base::lowerAscii(target->query.file).ends_with(pagefile::kExtension))
        return core::jsonError(res, 403, "unsupported file type");
    Result<std::string> bytes = platform::readWholeFile(target->path, platform::FinalLink::refuse);
    if (!bytes) return core::jsonError(res, 404, "file not found");
    const pagefile::Page page = pageOf(*bytes);
    const std::string title = store::displayName(target->query.file);
    const std::string name = store::cleanName(title, "page");
    if (format == Format::html)
        return sendDocument(res, name + ".html", "text/html; charset=utf-8",
                            renderHtml(page, title, {.embedFiles = true}));
    if (!hasFiles(pageAssets(page, title)))
        return sendDocument(res, name + ".md", "text/markdown; charset=utf-8", renderMarkdown(page, title));
    std::string zip;
    zipfile::StreamWriter archive([&](std::string_view piece) {
        zip += piece;
        return true;
    });
    if (!addRenderedPage(archive, "", name, title, page, format, modifiedTime(target->path)) ||
        !archive.finish())
        return core::jsonError(res, 500, "could not export page");
    sendDocument(res, name + ".zip", "application/zip", zip);
}

}  // namespace

std::string attachmentHeader(std::string_view fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string plain, encoded;
    bool ascii = true;
    for (unsigned char c : fileName) {
        if (c >= 0x80) {
            ascii = false;
            if ((c & 0xC0) != 0x80) plain += '_';  // one stand-in per character
        } else if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) {
            plain += static_cast<char>(c);
        }
        if (isAttrChar(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    std::string header = "attachment; filename=\"" + plain + "\"";
    if (!ascii) header += "; filename*=UTF-8''" + encoded;
    return header;
}

void handleExport(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, OPTIONS")) return;
    const Result<Format> format = formatOf(req.query().get("format"));
    if (format && *format == Format::pdf) return exportPdf(req, res);
    if (req.query().has("file")) {
        if (!format) return core::jsonError(res, format.error());
        return exportPage(req, res, *format);
    }
    std::string notebook = req.query().get("notebook");
    if (notebook.empty()) return core::jsonError(res, 400, "missing parameters");
    if (!format) return core::jsonError(res, format.error());
    Result<fs::path> folder = store::safeNotebookPath(notebook);
    // Names that begin with a dot are the store's own folders (trash, archive), not notebooks.
    if (!folder || notebook.starts_with('.')) return core::jsonError(res, 400, "invalid path");
    if (!store::isFolder(*folder)) return core::jsonError(res, 404, "notebook not found");
    Result<std::vector<Entry>> entries =
        *format == Format::files ? notebookEntries(*folder, notebook) : pageEntries(*folder, notebook);
    if (!entries) return core::jsonError(res, 500, "could not read notebook");
    if (!fitsZip(*entries)) return core::jsonError(res, 413, "notebook is too large to export");

    res.setHeader("Content-Type", "application/zip");
    res.setHeader("Content-Disposition", attachmentHeader(notebook + ".zip"));
    res.setStatus(200);
    res.stream([&](const http::Response::BodySink& sink) {
        zipfile::StreamWriter archive(sink);
        // A file removed since the listing is left out; any other failure ends the
        // archive unfinished, which the client sees as a failed download.
        for (const Entry& entry : *entries)
            if (!addEntry(archive, entry, *format)) return false;
        return archive.finish().has_value();
    });
}

}  // namespace notebook_export
