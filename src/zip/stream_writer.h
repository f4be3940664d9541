// A zip archive written as it is sent: entries are stored as they are (page files are
// compressed already), each followed by a data descriptor, so that no entry's checksum
// or size has to be known before its bytes go out, and nothing is held in memory beyond
// one piece of a file and the central directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zipfile {

class StreamWriter {
  public:
    // Receives the archive's bytes in order; false stops the archive.
    using Sink = std::function<bool(std::string_view)>;
    explicit StreamWriter(Sink sink) : sink_(std::move(sink)) {}

    // A folder entry ("name/"), so that empty folders come along.
    Status addFolder(std::string_view name, std::chrono::system_clock::time_point modified);
    // A file entry with the bytes of the file at `path`, read piece by piece. False, with
    // nothing written, when the file cannot be opened (it went away since it was listed, or
    // is no regular file now).
    Result<bool> addFile(std::string_view name, const std::filesystem::path& path,
                         std::chrono::system_clock::time_point modified);
    // A file entry with `bytes`, for files made while the archive is written.
    Status addData(std::string_view name, std::string_view bytes,
                   std::chrono::system_clock::time_point modified);
    // The central directory and the end record.
    Status finish();

    // Whether an archive of `entries` entries whose names and contents take `bytes` in all
    // fits the plain zip form (sizes and offsets below 4 GiB, at most 65,535 entries).
    static bool fits(std::uint64_t entries, std::uint64_t bytes);

  private:
    struct Written {
        std::string name;
        std::uint32_t crc, size, offset;
        std::uint16_t time, date;
        bool folder;
    };
    Status emit(std::string_view bytes);
    // Gives the next piece of an entry's bytes into the buffer: how many (0 at the end).
    using Source = std::function<Result<std::size_t>(char* out, std::size_t length)>;
    Status addEntry(Written entry, const Source& source);

    Sink sink_;
    std::uint64_t offset_ = 0;
    std::vector<Written> entries_;
};

}  // namespace zipfile
