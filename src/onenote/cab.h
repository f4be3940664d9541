// ReadCab: a notebook package (.onepkg), which is a Microsoft cabinet file, unpacked in
// memory. Single cabinets only; folders stored or compressed with MSZIP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// The files in the order the cabinet lists them. Folders are unpacked only when a listed
// file needs them, once each.
Result<std::vector<CabFile>> ReadCab(Span data);

}  // namespace onenote
