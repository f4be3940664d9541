// ParseStore, the reader's entry point for one .one or .onetoc2 file, and the desktop
// revision-store form: header, transaction log, file node lists, file data store, object
// spaces and their revisions.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "onenote/props.h"
#include "onenote/reader.h"
#include "base/result.h"

namespace onenote {

// One object space in its active revision.
struct Space {
    CellID ID;
    std::unordered_map<std::uint32_t, ExGuid> Roots;  // root role -> object
    std::unordered_map<ExGuid, Object, IdHash> Objects;

    // The object with this ID, or null.
    const Object* find(const ExGuid& id) const;
};

struct Store {
    Guid FileType;
    CellID Root;
    std::unordered_map<CellID, Space, IdHash> Spaces;

    bool IsSection() const { return FileType == known().sectionFileType; }
    bool IsTOC() const { return FileType == known().tocFileType; }
};

// A global identification table of a desktop file, and the idMapper of its objects.
class idTable : public idMapper {
  public:
    std::unordered_map<std::uint32_t, Guid> entries;

    std::optional<ExGuid> resolve(std::size_t, CompactID id) const override;
    std::optional<CellID> objectSpace(std::size_t i, CompactID id) const override;
};

// Reads a whole file in either form. Property bytes and file data in the result point into
// data, which must outlive the Store and stay unchanged.
Result<Store> ParseStore(Span data);
Result<Store> parseDesktop(Span data);
// The FSSHTTPB form (the whole package, from its own header on).
Result<Store> parseFSSHTTPB(Span data);

}  // namespace onenote
