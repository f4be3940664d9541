// The archive holds the notebook's folder as the store keeps it: the notebook's order
// file, its sections (folders whose names do not begin with ".") with their page files,
// PDFs and order and subpage files. Writes in progress (".tmp"), links, and the hidden
// working folders are left out, as the tree leaves them out.
#include "export/handler.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "core/api.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/paths.h"
#include "zip/stream_writer.h"

namespace notebook_export {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;  // the path inside the archive, "/"-separated
    fs::path path;
    bool folder;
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
    entries.push_back({name, folder, true, 0, modifiedTime(folder)});
    for (const std::string& file : listing.others) {
        if (file.ends_with(".tmp")) continue;
        fs::path path = folder / store::fromUtf8(file);
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() != fs::file_type::regular || platform::isLink(path)) continue;
        std::uint64_t size = fs::file_size(path, ec);
        if (ec) continue;
        entries.push_back({name + "/" + file, path, false, size, modifiedTime(path)});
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

bool fitsZip(const std::vector<Entry>& entries) {
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) bytes += entry.name.size() * 2 + 1 + entry.size;
    return zipfile::StreamWriter::fits(entries.size(), bytes);
}

bool isAttrChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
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
    std::string notebook = req.query().get("notebook");
    if (notebook.empty()) return core::jsonError(res, 400, "missing parameters");
    Result<fs::path> folder = store::safeNotebookPath(notebook);
    // Names that begin with a dot are the store's own folders (trash, archive), not notebooks.
    if (!folder || notebook.starts_with('.')) return core::jsonError(res, 400, "invalid path");
    if (!store::isFolder(*folder)) return core::jsonError(res, 404, "notebook not found");
    Result<std::vector<Entry>> entries = notebookEntries(*folder, notebook);
    if (!entries) return core::jsonError(res, 500, "could not read notebook");
    if (!fitsZip(*entries)) return core::jsonError(res, 413, "notebook is too large to export");

    res.setHeader("Content-Type", "application/zip");
    res.setHeader("Content-Disposition", attachmentHeader(notebook + ".zip"));
    res.setStatus(200);
    res.stream([&](const http::Response::BodySink& sink) {
        zipfile::StreamWriter archive(sink);
        for (const Entry& entry : *entries) {
            // A file removed since the listing is left out; any other failure ends the
            // archive unfinished, which the client sees as a failed download.
            if (entry.folder) {
                if (!archive.addFolder(entry.name, entry.modified)) return false;
                continue;
            }
            Result<bool> added = archive.addFile(entry.name, entry.path, entry.modified);
            if (!added) return false;
        }
        return archive.finish().has_value();
    });
}

}  // namespace notebook_export
