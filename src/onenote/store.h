// The revision store that every OneNote file holds, whatever its form: object spaces with
// their objects in the active revision. ParseStore reads one .one or .onetoc2 file and is
// the one place that tells the desktop form from the FSSHTTPB form.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "base/result.h"
#include "onenote/props.h"
#include "onenote/reader.h"

namespace onenote {

// One object space in its active revision.
struct Space {
    CellID id;
    std::unordered_map<std::uint32_t, ExGuid> roots;  // root role -> object
    std::unordered_map<ExGuid, Object, IdHash> objects;

    // The object with this ID, or null.
    const Object* find(const ExGuid& id) const;
};

struct Store {
    Guid fileType;
    CellID root;
    std::unordered_map<CellID, Space, IdHash> spaces;

    bool isSection() const { return fileType == known().sectionFileType; }
    bool isToc() const { return fileType == known().tocFileType; }
};

// Reads a whole file in either form. Property bytes and file data in the result point into
// data, which must outlive the Store and stay unchanged. The objects' property sets take their
// memory from `blocks` (see PropArena), ordinary memory when null.
Result<Store> ParseStore(Span data, std::shared_ptr<Memory> blocks = nullptr);

}  // namespace onenote
