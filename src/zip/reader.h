// Reading a zip archive held in memory: the entries its central directory lists, and one
// entry's bytes, inflated and checked against the checksum the directory records. Archives
// in the zip64 form are refused. Errors say what is wrong with the archive; callers add
// which archive it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zipfile {

// An entry as the central directory records it; `name` lies in the archive's bytes.
struct Entry {
    std::string_view name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0, packedSize = 0, size = 0, localOffset = 0;
};

// All entries of the central directory, in its order.
Result<std::vector<Entry>> entries(std::string_view archive);

// The first entry named `name`, or none; the directory is read only as far as that entry.
Result<std::optional<Entry>> findEntry(std::string_view archive, std::string_view name);

// The bytes of `entry`, stored or inflated, checked against its checksum. Entries larger
// than `maxSize` are refused before anything is inflated, so that a damaged size field
// cannot ask for gigabytes.
Result<std::string> readEntry(std::string_view archive, const Entry& entry, std::uint32_t maxSize);

}  // namespace zipfile
