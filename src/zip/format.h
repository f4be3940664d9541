// The parts of the zip format that the reader and both writers share: record signatures
// and sizes, field values, the checksum and the MS-DOS time stamps. The namespace is
// "zipfile": libzip, which reads uploaded notebooks, declares a "struct zip" of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zipfile {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
// The bytes an archive begins with: its first local header's signature.
inline constexpr std::string_view kMagic = "PK\x03\x04";

// Record sizes without their names, extra fields and comments.
inline constexpr std::size_t kLocalHeader = 30;
inline constexpr std::size_t kDescriptor = 16;
inline constexpr std::size_t kCentralHeader = 46;
inline constexpr std::size_t kEndRecord = 22;
inline constexpr std::size_t kMaxComment = 0xFFFF;

inline constexpr std::uint16_t kVersionNeeded = 20;             // DEFLATE, folders
inline constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix, format 2.0
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kHasDescriptor = 1 << 3;
inline constexpr std::uint16_t kUtf8Names = 1 << 11;
inline constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;
inline constexpr std::uint32_t kFolder0755 = (040755u << 16) | 0x10;  // with the MS-DOS folder bit
// A 32-bit size or offset with this value stands for one in the zip64 extra field.
inline constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

// The CRC-32 of `bytes` continued from `crc` (0 to start).
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

struct DosTime {
    std::uint16_t time, date;
};
// The format's first moment, 1 January 1980 at midnight.
inline constexpr DosTime kFirstDosTime{0, (0 << 9) | (1 << 5) | 1};
// MS-DOS time and date fields of a moment (UTC; the format knows no time zone). Moments
// before 1980 take the format's first moment.
DosTime dosTime(std::chrono::system_clock::time_point when);

}  // namespace zipfile
