// ReadCab: a notebook package (.onepkg), which is a Microsoft cabinet file, unpacked in
// memory. Single cabinets only; folders stored or compressed with MSZIP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "onenote/reader.h"

namespace onenote {

// One unpacked file: its path inside the package with "/" between folders, and its bytes,
// a view into the unpacked buffer of its cabinet folder, which the files of that folder own
// together.
struct CabFile {
    std::string name;
    Span data;
    std::shared_ptr<const std::vector<std::uint8_t>> owner;
};

// How many bytes an upload may unpack to. Genuine notebook packages unpack to about twice
// their size (sections hold pictures that are compressed already); a package that announces
// far more than `ratio` times its size is a bomb, made to exhaust memory. Small packages may
// always unpack to `floor`; no package to more than `ceiling`.
struct UnpackLimit {
    std::uint64_t ratio = 25;
    std::uint64_t floor = std::uint64_t{64} << 20;
    std::uint64_t ceiling = std::uint64_t{1} << 32;

    // The bytes an upload of `packed` bytes may unpack to.
    std::uint64_t forSize(std::uint64_t packed) const;
    // The refusal once an upload announces more than forSize of its size: "too large" past
    // the ceiling, else a bomb. `what` names the upload.
    Error refusal(std::uint64_t announced, std::string_view what) const;
};

// The files in the order the cabinet lists them. Folders are unpacked only when a listed
// file needs them, once each. The unpacked bytes that the blocks announce are checked
// against `limit` before anything is unpacked.
Result<std::vector<CabFile>> ReadCab(Span data, const UnpackLimit& limit = {});

}  // namespace onenote
