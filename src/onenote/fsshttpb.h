// The OneDrive form of OneNote files: an FSSHTTPB data element package behind a short file
// header. parseDataElements collects the data elements into an fssPackage, and the package
// turns them into the same Store that a desktop file gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "onenote/desktop.h"

namespace onenote {

// Stream object types the reader acts on.
enum StreamType : std::uint32_t {
    stDataElement = 0x01,
    stObjectBlob = 0x02,
    stExcludedData = 0x03,
    stBlobDecl = 0x05,
    stManifestRootDecl = 0x07,
    stRevisionRootDecl = 0x0A,
    stCellCurrentRevision = 0x0B,
    stManifestSchema = 0x0C,
    stRevisionMapping = 0x0D,
    stCellMapping = 0x0E,
    stManifestMapping = 0x11,
    stDataElementPackage = 0x15,
    stObjectData = 0x16,
    stObjectDecl = 0x18,
    stGroupReference = 0x19,
    stRevisionManifest = 0x1A,
    stBlobReference = 0x1C,
    stGroupDecls = 0x1D,
    stGroupData = 0x1E,
    stFragment = 0x6A,
    stGroupMetadata = 0x78,
    stGroupMetadataDecls = 0x79,
    stPackaging = 0x7A,
};

// Stream object headers. Lengths are read and passed over: every structure is parsed by its
// type and ends at its end header. Failures are recorded on the reader.
struct objHeaderInfo {
    std::uint32_t type = 0;
    bool compound = false;
};
objHeaderInfo objHeader(reader& r);
void expectHeader(reader& r, std::uint32_t type);
void end8(reader& r, std::uint32_t type);
void end16(reader& r, std::uint32_t type);
// True while a loop over the parts of structure type should go on: no error yet and the
// next byte is not the structure's 8-bit end header.
bool beforeEnd8(reader& r, std::uint32_t type);

struct cellMapping {
    CellID cell;
    ExGuid id;  // names the cell manifest
    Serial serial;
};

struct revMapping {
    ExGuid rev;  // names the revision manifest
    Serial serial;
};

struct storageIndex {
    std::unordered_map<CellID, cellMapping, IdHash> cells;
    std::unordered_map<ExGuid, revMapping, IdHash> revs;
};

struct revManifest {
    ExGuid revID;
    ExGuid baseRevID;  // nil when the revision has no base
    std::map<std::uint32_t, ExGuid> roots;
    std::vector<ExGuid> groups;
};

struct groupDecl {
    ExGuid id;
    std::uint64_t partition = 0;
};

struct groupData {
    std::uint32_t kind = 0;  // stObjectData, stExcludedData or stBlobReference
    std::vector<ExGuid> refs;
    std::vector<CellID> cells;
    Span data;
    ExGuid blob;
};

struct objectGroup {
    std::vector<groupDecl> decls;
    std::vector<groupData> data;  // matched to decls by position
};

// One object's reference streams resolved by position: the i-th OIDs entry stands for the
// i-th object ExGuid of the object's data, the j-th OSIDs entry for its j-th space reference.
class fssMapping : public idMapper {
  public:
    struct idxGuid {
        std::size_t i = 0;
        ExGuid id;
    };
    struct idxCell {
        std::size_t i = 0;
        CellID id;
    };
    std::unordered_map<CompactID, std::vector<idxGuid>, IdHash> objects;
    std::unordered_map<CompactID, std::vector<idxCell>, IdHash> spaces;

    std::optional<CellID> objectSpace(std::size_t i, CompactID id) const override;
    std::optional<ExGuid> resolve(std::size_t i, CompactID id) const override;
};

struct fssRevision {
    std::unordered_map<ExGuid, Object, IdHash> objects;
    std::map<std::uint32_t, ExGuid> roots;
};

// Revisions built so far, keyed by the space cell's A and the revision ID: spaces of the
// same A share them.
using revisionCache = std::unordered_map<CellID, fssRevision, IdHash>;

// Declaration (object, partition) to its data entry within one object group.
using declTable = std::map<std::pair<ExGuid, std::uint64_t>, const groupData*>;

// Bounds the work of resolving one package: every declaration, revision and object merged
// into a space costs one unit. Spaces whose cells share revisions could otherwise make a small
// file copy the same objects into millions of spaces.
inline constexpr std::uint64_t fssWorkUnits = std::uint64_t{1} << 23;
inline constexpr std::size_t maxSpaces = 100000;

struct fssPackage {
    std::unordered_map<ExGuid, storageIndex, IdHash> storageIndexes;
    std::optional<storageIndex> firstIndex;
    bool hasManifest = false;
    Guid manifestID;
    std::map<ExGuid, CellID> manifestRoots;
    std::unordered_map<ExGuid, ExGuid, IdHash> cellManifests;  // current revision of each cell
    std::unordered_map<ExGuid, revManifest, IdHash> revManifests;
    std::unordered_map<ExGuid, objectGroup, IdHash> groups;
    std::unordered_map<ExGuid, Span, IdHash> blobs;

    Result<Store> store(const ExGuid& indexID) const;
    // The space of cell; nullopt (not an error) once the work budget is spent.
    Result<std::optional<Space>> objectSpace(const storageIndex& index, revisionCache& cache,
                                             const CellID& cell, std::uint64_t& work) const;
    std::optional<ExGuid> resolveCellRevManifest(const storageIndex& index, const ExGuid& mapping) const;
    Result<Object> object(const declTable& table, const ExGuid& id, const ExGuid& context) const;

  private:
    Status buildRevision(const revManifest& m, Space& space, fssRevision& rev, std::uint64_t& work) const;
};

Result<fssPackage> parseDataElements(reader& r);
objectGroup parseObjectGroup(reader& r);

}  // namespace onenote
