#include "import/handler.h"

#include <atomic>
#include <exception>

#include "core/api.h"
#include "core/log.h"
#include "import/job.h"

namespace onenote_import {

namespace {

constexpr std::size_t kUploadLimit = std::size_t{1} << 31;  // 2 GiB

std::atomic<int> importsRunning{0};

// The job, with an unexpected fault turned into an answer: the working folder is removed
// while the fault unwinds the job.
Result<ImportResult> runJob(const std::string& name, const std::string& upload, const std::string& notebook) {
    try {
        const onenote::Span data(reinterpret_cast<const std::uint8_t*>(upload.data()), upload.size());
        return importOneNote(name, data, notebook);
    } catch (const std::exception& e) {
        core::logf("OneNote import panic: {}", e.what());
    } catch (...) {
        core::logLine("OneNote import panic: unknown fault");
    }
    return makeError("this file could not be read");
}

}  // namespace

ImportSlot::ImportSlot() {
    int running = importsRunning.load();
    while (running < kImportsAtOnce && !importsRunning.compare_exchange_weak(running, running + 1)) {
    }
    taken_ = running < kImportsAtOnce;
}

ImportSlot::~ImportSlot() {
    if (taken_) --importsRunning;
}

void handleImportOneNote(http::Request& req, http::Response& res) {
    if (core::beginApi(req, res, "POST, OPTIONS")) return;
    if (req.method() != "POST") return core::jsonError(res, 405, "POST only");
    const ImportSlot slot;
    if (!slot.taken())
        return core::jsonError(res, 503,
                               "other imports are still running; try again when they have finished");
    // The reader's views point into this one copy of the upload.
    auto upload = req.readBody(kUploadLimit);
    if (!upload) return core::jsonError(res, 400, "could not read the file");
    const std::string name = req.query().get("name");
    auto result = runJob(name, *upload, req.query().get("notebook"));
    if (!result) {
        core::logf("OneNote import of {} failed: {}", core::quoted(name), result.error().message);
        return core::jsonError(res, 422, result.error().message);
    }
    core::writeJson(res, resultJson(*result));
}

}  // namespace onenote_import
