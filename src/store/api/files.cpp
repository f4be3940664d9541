// Creating folders, reading and saving files, and the application page's settings.
#include "platform/files.h"

#include <mutex>

#include "base/text.h"
#include "core/api.h"
#include "core/app_folders.h"
#include "http/http_date.h"
#include "json/scan.h"
#include "pagefile/arrival.h"
#include "pagefile/format.h"
#include "platform/atomic_file.h"
#include "store/api/request.h"
#include "store/conflicts.h"
#include "store/folder_entries.h"
#include "store/handlers.h"
#include "store/names.h"
#include "store/page_locks.h"
#include "store/paths.h"
#include "store/sync_bases.h"
#include "store/version_tag.h"

namespace store {
namespace {

constexpr std::size_t kMkdirBodyLimit = 4096;
constexpr std::size_t kConfigBodyLimit = 256 * 1024;
constexpr std::uint64_t kSaveBodyLimit = 200ull * 1024 * 1024;
constexpr std::string_view kTooLargeMessage = "file is larger than 200 MiB";
constexpr std::string_view kChanged = "the page was changed elsewhere";

constexpr std::string_view kConfigFile = "app.config";

// The answer headers of a downloaded file.
void setDownloadHeaders(http::Response& res, std::string_view name) {
    bool pdf = base::lowerAscii(name).ends_with(".pdf");
    res.setHeader("Content-Type", pdf ? "application/pdf" : "application/octet-stream");
    std::string shown(name);
    std::erase(shown, '"');
    res.setHeader("Content-Disposition", "attachment; filename=\"" + shown + "\"");
}

// The version headers of a stored file.
void setVersionHeaders(http::Response& res, const FileVersion& version) {
    res.setHeader("ETag", version.tag);
    res.setHeader("Last-Modified", http::httpDate(version.modified));
}

// Why a save did not complete.
enum class SaveFailure { none, read, write, tooLarge, changed };

// Streams the request body into `file`, an atomic write of the file at `path`, so the
// stored file changes only when the whole body has arrived and was written. With an
// If-Match value the file is replaced only while its version is one of those named.
SaveFailure saveBody(http::Request& req, platform::AtomicFile& file, const std::filesystem::path& path,
                     std::optional<std::string_view> ifMatch) {
    Status written;
    Result<std::uint64_t> received = req.readBodyChunks(kSaveBodyLimit + 1, [&](std::string_view piece) {
        written = file.write(piece);
        return written.has_value();
    });
    if (!written) return SaveFailure::write;
    if (!received) return SaveFailure::read;
    if (*received > kSaveBodyLimit) return SaveFailure::tooLarge;
    // Conditional saves check the stored version and replace the file as one step, so that
    // of two saves made from the same version only the first one succeeds; and no conflict
    // copy is folded into the page meanwhile.
    std::lock_guard lock(pageLock(path));
    if (ifMatch && !ifMatchAdmits(*ifMatch, fileVersion(path))) return SaveFailure::changed;
    // A save of the bytes the page holds already leaves the file as it is.
    return file.commitIfChanged() ? SaveFailure::none : SaveFailure::write;
}

// The one version a save names in If-Match (a single quoted tag), or "".
std::string savedOver(std::optional<std::string_view> ifMatch) {
    if (!ifMatch) return {};
    std::string_view tag = *ifMatch;
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"' || tag.find(',') != std::string_view::npos)
        return {};
    return std::string(tag);
}

}  // namespace

void handleMkdir(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    Result<std::string> body = req.readBody(kMkdirBodyLimit);
    if (!body) return core::jsonError(res, 400, "bad request");
    Result<json::ObjectReader> object = json::ObjectReader::parse(*body);
    std::string notebook, section;
    if (!object || !object->get("notebook", notebook) || !object->get("section", section) ||
        notebook.empty()) {
        return core::jsonError(res, 400, "notebook name required");
    }
    Result<std::filesystem::path> target = safeNotebookPath(notebook, section);
    if (!target) return core::jsonError(res, 400, target.error().message);
    // Only names of folders that do not exist yet must pass the new-name rules.
    if (!entryExists(*safeNotebookPath(notebook))) {
        if (Status name = checkNewName(notebook); !name)
            return core::jsonError(res, 400, name.error().message);
    }
    if (!section.empty() && !entryExists(*target)) {
        if (Status name = checkNewName(section); !name)
            return core::jsonError(res, 400, name.error().message);
    }
    if (!makeFolders(*target)) return core::jsonError(res, 500, "could not create folder");
    core::writeOk(res);
}

void handleRead(http::Request& req, http::Response& res) {
    core::setCORSHeaders(req, res, "GET, OPTIONS");
    if (req.method() == "OPTIONS") return res.setStatus(204);
    // Streamed from the file, so a large file never has to fit in memory. Saves replace the
    // file by a rename, so the open file stays the version its tag names.
    // Most reads take one step: the file opened with a link anywhere on its path refused.
    // When that fails (a missing file, a link above the store, a system without that
    // step), the path's steps are checked one by one, which decides the answer.
    Result<FileTarget> target = namedFileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    // A page file that a sync engine is still writing in place is waited for a moment: the
    // page would take the part that arrived for damage.
    const bool pageFile = base::lowerAscii(target->query.file).ends_with(pagefile::kExtension);
    std::optional<platform::FileStatus> opened;
    auto file = platform::ReadableFile::openLinkFree(target->path);
    if (file && pageFile && pagefile::waitWhileArriving(target->path))
        file = platform::ReadableFile::openLinkFree(target->path);
    if (file) {
        opened = res.sendWholeFile(std::move(*file));
    } else if (Status steps = refuseLinks(*target); !steps) {
        return core::jsonError(res, steps.error());
    } else {
        if (pageFile) (void)pagefile::waitWhileArriving(target->path);
        opened = res.sendWholeFile(target->path);
    }
    if (!opened) {
        // iCloud keeps ".NAME.icloud" in the place of a file it has not downloaded yet.
        const std::string standIn = "." + target->query.file + ".icloud";
        if (entryExists(target->path.parent_path() / fromUtf8(standIn)))
            return core::jsonError(res, 409, "This page is not downloaded yet");
        return core::jsonError(res, 404, "file not found");
    }
    const FileVersion version = fileVersion(*opened);
    setVersionHeaders(res, version);
    if (auto known = req.header("If-None-Match"); known && ifMatchAdmits(*known, version))
        return res.setStatus(304);
    setDownloadHeaders(res, target->query.file);
    res.setStatus(200);
    // The version read out is the base of a later conflict copy.
    const FileQuery& query = target->query;
    rememberSyncBase(syncBaseKey(query.notebook, query.section, query.file), target->path, version);
}

void handleSave(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    Result<FileTarget> target = fileTarget(req);
    if (!target) return core::jsonError(res, target.error());
    const std::filesystem::path& path = target->path;
    if (!entryExists(path) && !isPdfNotesName(target->query.file)) {
        if (Status name = checkNewName(target->query.file); !name)
            return core::jsonError(res, 400, name.error().message);
    }
    // The folders a save creates take any name, as long as it is text.
    if ((!entryExists(path.parent_path()) && !isValidUtf8(target->query.section)) ||
        (!entryExists(path.parent_path().parent_path()) && !isValidUtf8(target->query.notebook))) {
        return core::jsonError(res, 400, "invalid name");
    }
    // A body declared too large is refused before anything is read or created.
    if (std::optional<std::uint64_t> length = req.contentLength(); length && *length > kSaveBodyLimit) {
        return core::jsonError(res, 413, kTooLargeMessage);
    }
    // A save only over a version that is not there (a page deleted or moved meanwhile)
    // leaves the store as it is: it creates no folders.
    const std::optional<std::string_view> ifMatch = req.header("If-Match");
    if (ifMatch && !ifMatchAdmits(*ifMatch, fileVersion(path))) return core::jsonError(res, 412, kChanged);
    if (!makeFolders(path.parent_path())) return core::jsonError(res, 500, "could not create folder");
    const bool made = !fileVersion(path);  // a new page, named here
    Result<platform::AtomicFile> file = platform::AtomicFile::create(path);
    if (!file) return core::jsonError(res, 500, "could not write file");
    switch (saveBody(req, *file, path, ifMatch)) {
        case SaveFailure::none: {
            if (made) noteOwnPage(path);
            const std::optional<FileVersion> version = fileVersion(path);
            if (version) setVersionHeaders(res, *version);
            core::writeOk(res);
            // The answer goes out before the file goes, and with it the replaced content,
            // whose storage takes a while to give back; then the saved version is kept as
            // the base of a later conflict copy.
            res.flush();
            const FileQuery& query = target->query;
            if (version)
                rememberSyncBase(syncBaseKey(query.notebook, query.section, query.file), path, *version,
                                 savedOver(ifMatch));
            return;
        }
        case SaveFailure::changed:
            return core::jsonError(res, 412, kChanged);
        case SaveFailure::read:
            return core::jsonError(res, 500, "could not read body");
        case SaveFailure::write:
            return core::jsonError(res, 500, "could not write file");
        case SaveFailure::tooLarge:
            return core::jsonError(res, 413, kTooLargeMessage);
    }
}

void handleConfig(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "GET, POST, OPTIONS")) return;
    std::filesystem::path path = core::appFilesDir() / kConfigFile;
    if (req.method() == "GET") {
        Result<std::string> stored = platform::readWholeFile(path, platform::FinalLink::refuse);
        return core::writeJson(res, stored ? *stored : "{}");
    }
    if (req.method() != "POST") return core::jsonError(res, 405, "method not allowed");
    Result<std::string> body = req.readBody(kConfigBodyLimit);
    if (!body) return core::jsonError(res, 500, "could not read body");
    if (!json::isValidJson(*body)) return core::jsonError(res, 400, "invalid JSON");
    if (!platform::writeFileIfChanged(path, *body))
        return core::jsonError(res, 500, "could not write config");
    core::writeOk(res);
}

}  // namespace store
