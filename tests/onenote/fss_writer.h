// A test-only writer of OneNote files in the OneDrive (FSSHTTPB) form: stream objects, data
// elements and whole packages, built piece by piece so that tests can also write what a
// real file never holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "file_writer.h"
#include "onenote/reader.h"

namespace testfile {

using onenote::CellID;
using onenote::Serial;

// Stream object pieces.
void putStart16(Bytes& b, std::uint32_t type);
// A 32-bit start header; with longLength its length bits are all set and a compact length follows.
void putStart32(Bytes& b, std::uint32_t type, bool longLength = false);
void putEnd8(Bytes& b, std::uint32_t type);
void putEnd16(Bytes& b, std::uint32_t type);
void putCompact(Bytes& b, std::uint64_t v);
void putFssExGuid(Bytes& b, const ExGuid& e);
void putCellID(Bytes& b, const CellID& c);
void putSerial(Bytes& b, const Serial& s);

// One object of an object group: its JCID, its property set and the identifiers its
// reference streams stand for, in stream order.
struct FssObject {
    ExGuid id;
    std::uint32_t jcid = 0;
    Bytes props;  // an ObjectSpaceObjectPropSet
    std::vector<ExGuid> refs;
    std::vector<CellID> cells;
    std::optional<ExGuid> blob;
    bool excluded = false;  // also a partition 3 whose data are excluded
};

// An object from a PropWriter: refs and cells are read back from what it wrote, every space
// reference getting the cell B spaceB.
FssObject fssObject(const ExGuid& id, std::uint32_t jcid, const PropWriter& props, const ExGuid& spaceB = {});

// Data elements, appended in order; build() wraps them into a file.
class FssWriter {
  public:
    Bytes elements;
    bool longHeaders = false;  // 32-bit packaging header with a compact length

    void storageIndex(const ExGuid& id, const std::vector<std::pair<CellID, ExGuid>>& cells,
                      const std::vector<std::pair<ExGuid, ExGuid>>& revs);
    void storageManifest(const ExGuid& id, const Guid& schema,
                         const std::vector<std::pair<ExGuid, CellID>>& roots);
    void cellManifest(const ExGuid& id, const ExGuid& current);
    void revisionManifest(const ExGuid& id, const ExGuid& rev, const ExGuid& base,
                          const std::map<std::uint32_t, ExGuid>& roots, const std::vector<ExGuid>& groups,
                          const Guid& rootGuid = onenote::known().revisionRoot);
    void objectGroup(const ExGuid& id, const std::vector<FssObject>& objects, bool metadata = false);
    void blob(const ExGuid& id, const Bytes& data);
    // A data element of any type with raw content (without the data element's end).
    void raw(const ExGuid& id, std::uint64_t type, const Bytes& content);

    Bytes build(const ExGuid& indexID) const;
};

// The serial number the writer gives a mapping: GUID 0xEE, number n.
Serial serialOf(std::uint64_t n);

}  // namespace testfile
