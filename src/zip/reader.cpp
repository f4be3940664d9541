// The archive is read without a zip library: the end record gives the central directory,
// whose entries give each entry's local header, and an entry's data is inflated in one
// call by libdeflate, which needs the size the directory records.
#include "zip/reader.h"

#include <libdeflate.h>

#include "base/little_endian.h"
#include "base/reuse_pool.h"
#include "zip/format.h"

namespace zipfile {
namespace {

using base::get16;
using base::get32;

// Where the end record starts: the last signature that leaves room for its comment.
Result<std::size_t> findEndRecord(std::string_view bytes) {
    if (bytes.size() < kEndRecord) return makeError("not a zip archive");
    std::size_t lowest =
        bytes.size() > kEndRecord + kMaxComment ? bytes.size() - kEndRecord - kMaxComment : 0;
    for (std::size_t at = bytes.size() - kEndRecord + 1; at-- > lowest;) {
        if (get32(bytes, at) == kEndSignature && at + kEndRecord + get16(bytes, at + 20) == bytes.size())
            return at;
    }
    return makeError("not a zip archive");
}

// Calls `visit` with each directory entry in order until it gives back true.
template <class Visit>
Status walkDirectory(std::string_view bytes, Visit&& visit) {
    const std::size_t end = TRY(findEndRecord(bytes));
    std::size_t at = get32(bytes, end + 16);
    const std::size_t count = get16(bytes, end + 10);
    for (std::size_t i = 0; i < count; ++i) {
        if (at + kCentralHeader > end || get32(bytes, at) != kCentralHeaderSignature)
            return makeError("damaged zip directory");
        const std::size_t nameLength = get16(bytes, at + 28);
        const std::size_t next =
            at + kCentralHeader + nameLength + get16(bytes, at + 30) + get16(bytes, at + 32);
        if (next > end) return makeError("damaged zip directory");
        const Entry entry{bytes.substr(at + kCentralHeader, nameLength),
                          get16(bytes, at + 10),
                          get32(bytes, at + 16),
                          get32(bytes, at + 20),
                          get32(bytes, at + 24),
                          get32(bytes, at + 42)};
        if (visit(entry)) break;
        at = next;
    }
    return {};
}

base::ReusePool<libdeflate_decompressor, libdeflate_free_decompressor> decompressors;

Result<std::string> inflate(std::string_view packed, std::uint32_t size) {
    const auto decompressor = decompressors.lease([] { return libdeflate_alloc_decompressor(); });
    if (!decompressor.get()) return makeError("out of memory");
    std::string out(size, '\0');
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor.get(), packed.data(), packed.size(), out.data(),
                                      out.size(), &produced) != LIBDEFLATE_SUCCESS ||
        produced != size)
        return makeError("damaged entry");
    return out;
}

}  // namespace

Result<std::vector<Entry>> entries(std::string_view archive) {
    std::vector<Entry> all;
    TRY(walkDirectory(archive, [&](const Entry& entry) {
        all.push_back(entry);
        return false;
    }));
    return all;
}

Result<std::optional<Entry>> findEntry(std::string_view archive, std::string_view name) {
    std::optional<Entry> found;
    TRY(walkDirectory(archive, [&](const Entry& entry) {
        if (entry.name == name) found = entry;
        return found.has_value();
    }));
    return found;
}

Result<std::string> readEntry(std::string_view bytes, const Entry& entry, std::uint32_t maxSize) {
    if (entry.size > maxSize || entry.size == kZip64Marker || entry.packedSize == kZip64Marker)
        return makeError("entry too large");
    const std::size_t local = entry.localOffset;
    if (local + kLocalHeader > bytes.size() || get32(bytes, local) != kLocalHeaderSignature)
        return makeError("damaged entry");
    const std::size_t data = local + kLocalHeader + get16(bytes, local + 26) + get16(bytes, local + 28);
    if (data > bytes.size() || bytes.size() - data < entry.packedSize) return makeError("damaged entry");
    const std::string_view packed = bytes.substr(data, entry.packedSize);
    Result<std::string> content;
    if (entry.method == kStored && entry.packedSize == entry.size) {
        content = std::string(packed);
    } else if (entry.method == kDeflated) {
        content = inflate(packed, entry.size);
    } else {
        return makeError("unknown compression");
    }
    if (content && crc32(*content) != entry.crc) return makeError("damaged entry");
    return content;
}

}  // namespace zipfile
