#include "import/handler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "core/api.h"
#include "core/log.h"
#include "import/job.h"
#include "platform/memory.h"

namespace onenote_import {

namespace {

constexpr std::size_t kUploadLimit = std::size_t{1} << 31;  // 2 GiB

std::atomic<int> importsRunning{0};

// The upload in memory; the reader's views point into it.
struct Upload {
    platform::LargeBlock block;
    std::string grown;
    onenote::Span bytes;
};

// Reads the upload. With its length declared it goes into a block of memory of its own,
// which the system fills in large pages: receiving it then costs little beyond the copying.
// Otherwise it grows as it arrives.
Result<Upload> readUpload(http::Request& req) {
    Upload upload;
    const auto declared = req.contentLength();
    if (declared && *declared > 0) {
        if (auto block = platform::LargeBlock::reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>(*declared, kUploadLimit)))) {
            upload.block = std::move(*block);
            std::size_t filled = 0;
            TRY(req.readBodyChunks(upload.block.size(), [&](std::string_view piece) {
                const std::size_t n = std::min(piece.size(), upload.block.size() - filled);
                std::memcpy(upload.block.data() + filled, piece.data(), n);
                filled += n;
                return true;
            }));
            upload.bytes = onenote::Span(upload.block.data(), filled);
            return upload;
        }
    }
    auto body = TRY(req.readBody(kUploadLimit));
    upload.grown = std::move(body);
    upload.bytes =
        onenote::Span(reinterpret_cast<const std::uint8_t*>(upload.grown.data()), upload.grown.size());
    return upload;
}

// The job, with an unexpected fault turned into an answer: the working folder is removed
// while the fault unwinds the job.
Result<ImportResult> runJob(const std::string& name, onenote::Span upload, const std::string& notebook) {
    try {
        return importOneNote(name, upload, notebook);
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
    const auto upload = readUpload(req);
    if (!upload) return core::jsonError(res, 400, "could not read the file");
    const std::string name = req.query().get("name");
    auto result = runJob(name, upload->bytes, req.query().get("notebook"));
    if (!result) {
        core::logf("OneNote import of {} failed: {}", core::quoted(name), result.error().message);
        return core::jsonError(res, 422, result.error().message);
    }
    core::writeJson(res, resultJson(*result));
}

}  // namespace onenote_import
