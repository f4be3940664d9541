// Reading a page file that a sync engine may be writing in place: for a moment the file is
// a truncated archive, which is not damage but a page still arriving.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace pagefile {

// The error status of a page file still arriving.
inline constexpr int kStillArriving = 503;

// The bytes of the page file at `path` (a final link refused). Bytes that do not read as an
// archive while the file's size or time still moves are read again after a short wait, for
// up to `patience`; when it moved all along, fails with kStillArriving. Bytes that do not
// read as an archive while the file stays as it is are given as they are: that is damage,
// for the caller to report.
Result<std::string> readArrivedPageFile(const std::filesystem::path& path,
                                        std::chrono::milliseconds patience = std::chrono::seconds(1));

// Waits while the page file at `path` does not end as a whole archive does (with its end
// record) and its size or time still moves, for up to `patience`: for a reader that streams
// the file rather than reading it whole. True when it waited (the file may have changed, or
// been replaced). A file that ends whole costs one small read.
bool waitWhileArriving(const std::filesystem::path& path,
                       std::chrono::milliseconds patience = std::chrono::seconds(1));

}  // namespace pagefile
