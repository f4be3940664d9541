#include "zip/stream_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "base/little_endian.h"
#include "platform/served_file.h"
#include "zip/format.h"

namespace zipfile {
namespace {

constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
// Per entry: local header, data descriptor and central directory entry, without names.
constexpr std::uint64_t kEntryOverhead = kLocalHeader + kDescriptor + kCentralHeader;
constexpr std::size_t kPiece = 256 * 1024;

using base::put16;
using base::put32;

}  // namespace

bool StreamWriter::fits(std::uint64_t entries, std::uint64_t bytes) {
    return entries <= 0xFFFF && bytes + entries * kEntryOverhead + kEndRecord < kLimit;
}

Status StreamWriter::emit(std::string_view bytes) {
    if (!sink_(bytes)) return makeError("zip: the receiver has gone");
    offset_ += bytes.size();
    if (offset_ >= kLimit) return makeError("zip: archive too large");
    return {};
}

Status StreamWriter::addEntry(Written entry, const Source& source) {
    if (entry.name.size() > 0xFFFF || entries_.size() >= 0xFFFF) return makeError("zip: too many entries");
    entry.offset = static_cast<std::uint32_t>(offset_);
    std::string header;
    put32(header, kLocalHeaderSignature);
    put16(header, kVersionNeeded);
    put16(header, kHasDescriptor | kUtf8Names);
    put16(header, kStored);
    put16(header, entry.time);
    put16(header, entry.date);
    put32(header, 0);  // checksum and sizes follow the data
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);
    header += entry.name;
    if (Status sent = emit(header); !sent) return sent;

    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (source) {
        const auto piece = std::make_unique<std::array<char, kPiece>>();
        for (;;) {
            const Result<std::size_t> got = source(piece->data(), piece->size());
            if (!got) return makeError("zip: could not read " + entry.name);
            if (*got == 0) break;
            const std::string_view bytes(piece->data(), *got);
            crc = crc32(bytes, crc);
            size += *got;
            if (Status sent = emit(bytes); !sent) return sent;
        }
    }
    entry.crc = crc;
    entry.size = static_cast<std::uint32_t>(size);
    std::string descriptor;
    put32(descriptor, kDescriptorSignature);
    put32(descriptor, entry.crc);
    put32(descriptor, entry.size);
    put32(descriptor, entry.size);
    if (Status sent = emit(descriptor); !sent) return sent;
    entries_.push_back(std::move(entry));
    return {};
}

Status StreamWriter::addFolder(std::string_view name, std::chrono::system_clock::time_point modified) {
    const DosTime at = dosTime(modified);
    return addEntry({std::string(name) + "/", 0, 0, 0, at.time, at.date, true}, {});
}

Result<bool> StreamWriter::addFile(std::string_view name, const std::filesystem::path& path,
                                   std::chrono::system_clock::time_point modified) {
    const Result<platform::ReadableFile> file = platform::ReadableFile::open(path);
    if (!file) return false;
    std::uint64_t offset = 0;
    const auto read = [&](char* out, std::size_t length) -> Result<std::size_t> {
        const std::size_t got = TRY(file->readAt(out, length, offset));
        offset += got;
        return got;
    };
    const DosTime at = dosTime(modified);
    TRY(addEntry({std::string(name), 0, 0, 0, at.time, at.date, false}, read));
    return true;
}

Status StreamWriter::addData(std::string_view name, std::string_view bytes,
                             std::chrono::system_clock::time_point modified) {
    const auto read = [&](char* out, std::size_t length) -> Result<std::size_t> {
        const std::size_t got = std::min(length, bytes.size());
        std::memcpy(out, bytes.data(), got);
        bytes.remove_prefix(got);
        return got;
    };
    const DosTime at = dosTime(modified);
    return addEntry({std::string(name), 0, 0, 0, at.time, at.date, false}, read);
}

Status StreamWriter::finish() {
    const std::uint64_t start = offset_;
    std::string directory;
    for (const Written& entry : entries_) {
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersionMadeBy);
        put16(directory, kVersionNeeded);
        put16(directory, kHasDescriptor | kUtf8Names);
        put16(directory, kStored);
        put16(directory, entry.time);
        put16(directory, entry.date);
        put32(directory, entry.crc);
        put32(directory, entry.size);
        put32(directory, entry.size);
        put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        put16(directory, 0);  // extra field
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.folder ? kFolder0755 : kRegularFile0644);
        put32(directory, entry.offset);
        directory += entry.name;
        if (directory.size() >= kPiece) {
            if (Status sent = emit(directory); !sent) return sent;
            directory.clear();
        }
    }
    if (Status sent = emit(directory); !sent) return sent;
    std::string end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(offset_ - start));
    put32(end, static_cast<std::uint32_t>(start));
    put16(end, 0);
    return emit(end);
}

}  // namespace zipfile
