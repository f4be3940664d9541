/*
 * Tells the two file forms apart by the format GUID at offset 48 and passes the bytes to the
 * matching parser; a desktop header may still lead to an FSSHTTPB package placed right after its
 * transaction log.
 */
#include "onenote/store.h"

#include "onenote/desktop.h"
#include "onenote/fsshttpb.h"

namespace onenote {

const Object* Space::find(const ExGuid& id) const {
    auto it = objects.find(id);
    return it != objects.end() ? &it->second : nullptr;
}

Result<Store> ParseStore(Span data, std::shared_ptr<Memory> blocks) {
    if (data.size() < 64) return makeError("onenote: file too small");
    Reader r(data);
    r.seek(32);
    Guid legacy = r.guid();
    Guid format = r.guid();
    if (format == known().fsshttpbFormat) return parseFSSHTTPB(data, std::move(blocks));
    if (format != known().desktopFormat) return makeError("onenote: not a OneNote file");
    if (!legacy.isNil()) return parseDesktop(data, std::move(blocks));
    // A desktop header may be followed by the file's content in the FSSHTTPB form.
    r.seek(160);
    const std::uint64_t logStart = r.u64(), logSize = r.u32();  // the transaction log's reference
    // Keeps the sum from wrapping, so end cannot come out small and pass the range test.
    if (r.ok() && logSize <= ~0ULL - logStart) {
        std::uint64_t end = logStart + logSize;
        // The 64 spare bytes let the GUID at end + 48 be read whole.
        if (end >= 256 && data.size() >= 64 && end <= data.size() - 64) {
            Reader g(data);
            g.seek(end + 48);
            if (g.guid() == known().fsshttpbFormat)
                return parseFSSHTTPB(data.subspan(end), std::move(blocks));
        }
    }
    return parseDesktop(data, std::move(blocks));
}

}  // namespace onenote
