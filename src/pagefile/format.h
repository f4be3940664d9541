// The page file: a zip archive with one entry, "strokes.json", the page's JSON document.
#pragma once

#include <cstdint>
#include <string_view>

namespace pagefile {

inline constexpr std::string_view kEntryName = "strokes.json";
// The extension of page files in the store's section folders.
inline constexpr std::string_view kExtension = ".jotwick";

// A document larger than this is not a page anyone wrote; refusing it keeps a damaged
// size field from asking for gigabytes.
inline constexpr std::uint32_t kMaxDocument = 512u << 20;

// The DEFLATE level page files are written at: pictures (already compressed) dominate them,
// so level 1 writes only about 2% more bytes than level 6 at 1.7 times the speed. Level 0
// (stored) would save about a third of an import's processor time but double the notebook
// on disk (bench/import).
inline constexpr int kLevel = 1;

}  // namespace pagefile
