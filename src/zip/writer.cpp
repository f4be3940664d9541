// The zip container is written here around raw DEFLATE data from libdeflate: one local
// header, the compressed bytes, one central directory entry and the end record. The
// entry has no data descriptor and a fixed time stamp (the format's first moment), so the
// same content always gives the same bytes.
#include "zip/writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "base/little_endian.h"
#include "base/reuse_pool.h"
#include "zip/format.h"

namespace zipfile {

namespace {

using base::put16;
using base::put32;

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

using CompressorPool = base::ReusePool<libdeflate_compressor, libdeflate_free_compressor>;

// Compressors kept per level: making one costs more than compressing a small page.
CompressorPool& compressorsFor(int level) {
    static std::array<CompressorPool, 13> pools;
    return pools[static_cast<std::size_t>(level)];
}

// The fields the local header and the central directory entry share, from "version
// needed" to the extra field's length.
void putEntryFields(std::string& out, std::string_view name, std::uint32_t crc, std::uint32_t packed,
                    std::uint32_t size) {
    put16(out, kVersionNeeded);
    put16(out, isAscii(name) ? 0 : kUtf8Names);
    put16(out, kDeflated);
    put16(out, kFirstDosTime.time);
    put16(out, kFirstDosTime.date);
    put32(out, crc);
    put32(out, packed);
    put32(out, size);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // no extra field
}

}  // namespace

Result<std::string> singleEntry(std::string_view name, std::string_view content, int level) {
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
    if (name.size() > std::numeric_limits<std::uint16_t>::max() || content.size() >= kLimit)
        return makeError("zip: entry too large");
    if (level < 0 || level > 12) return makeError("zip: no compressor for this level");
    const auto lease = compressorsFor(level).lease([level] { return libdeflate_alloc_compressor(level); });
    libdeflate_compressor* compressor = lease.get();
    if (!compressor) return makeError("zip: no compressor for this level");

    const std::size_t at = kLocalHeader + name.size();
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, content.size());
    std::string out;
    std::size_t packed = 0;
    // The compressed bytes go straight into the room after the local header, which is
    // filled in once their size is known; the room is not cleared first.
    out.resize_and_overwrite(at + bound, [&](char* room, std::size_t) {
        packed = libdeflate_deflate_compress(compressor, content.data(), content.size(), room + at, bound);
        std::fill_n(room, at, '\0');
        return at + packed;
    });
    if (packed == 0 || packed >= kLimit) return makeError("zip: could not compress");
    const std::uint32_t crc = crc32(content);
    const auto packed32 = static_cast<std::uint32_t>(packed);
    const auto size32 = static_cast<std::uint32_t>(content.size());

    std::string header;
    put32(header, kLocalHeaderSignature);
    putEntryFields(header, name, crc, packed32, size32);
    header.append(name);
    out.replace(0, header.size(), header);

    const std::size_t centralOffset = header.size() + packed;
    put32(out, kCentralHeaderSignature);
    put16(out, kVersionMadeBy);
    putEntryFields(out, name, crc, packed32, size32);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number
    put16(out, 0);  // internal attributes
    put32(out, kRegularFile0644);
    put32(out, 0);  // the local header's offset
    out.append(name);
    if (out.size() >= kLimit) return makeError("zip: archive too large");
    const auto centralSize = static_cast<std::uint32_t>(out.size() - centralOffset);

    put32(out, kEndSignature);
    put16(out, 0);  // this disk
    put16(out, 0);  // the disk with the central directory
    put16(out, 1);  // entries on this disk
    put16(out, 1);  // entries in all
    put32(out, centralSize);
    put32(out, static_cast<std::uint32_t>(centralOffset));
    put16(out, 0);  // comment length
    return out;
}

}  // namespace zipfile
