#include "onenote/fsshttpb.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

#include "onenote/fsshttpb_types.h"

namespace onenote {

// The data elements of a package are collected into an FssPackage, which then turns them
// into object spaces.

// Stream object headers. Lengths are read and passed over: every structure is parsed by its
// type and ends at its end header. Failures are recorded on the reader.
struct ObjHeaderInfo {
    std::uint32_t type = 0;
    bool compound = false;
};
ObjHeaderInfo objHeader(Reader& r);
void expectHeader(Reader& r, std::uint32_t type);
void end8(Reader& r, std::uint32_t type);
void end16(Reader& r, std::uint32_t type);
// True while a loop over the parts of structure type should go on: no error yet and the
// next byte is not the structure's 8-bit end header.
bool beforeEnd8(Reader& r, std::uint32_t type);

struct CellMapping {
    CellID cell;
    ExGuid id;  // names the cell manifest
    Serial serial;
};

struct RevMapping {
    ExGuid rev;  // names the revision manifest
    Serial serial;
};

struct StorageIndex {
    std::unordered_map<CellID, CellMapping, IdHash> cells;
    std::unordered_map<ExGuid, RevMapping, IdHash> revs;
};

struct RevManifest {
    ExGuid revID;
    ExGuid baseRevID;  // nil when the revision has no base
    std::map<std::uint32_t, ExGuid> roots;
    std::vector<ExGuid> groups;
};

struct GroupDecl {
    ExGuid id;
    std::uint64_t partition = 0;
};

struct GroupData {
    std::uint32_t kind = 0;  // stObjectData, stExcludedData or stBlobReference
    std::vector<ExGuid> refs;
    std::vector<CellID> cells;
    Span data;
    ExGuid blob;
};

struct ObjectGroup {
    std::vector<GroupDecl> decls;
    std::vector<GroupData> data;  // matched to decls by position
};

// One object's reference streams resolved by position: the i-th OIDs entry stands for the
// i-th object ExGuid of the object's data, the j-th OSIDs entry for its j-th space reference.
class FssMapping : public IdMapper {
  public:
    struct IdxGuid {
        CompactID compact;
        std::size_t i = 0;
        ExGuid id;
    };
    struct IdxCell {
        std::size_t i = 0;
        CellID id;
    };
    explicit FssMapping(Memory* memory) : objects(memory), spaces(memory) {}

    // Sorted by CompactID, in stream order within one: a flat table, since every object has one.
    std::pmr::vector<IdxGuid> objects;
    std::pmr::unordered_map<CompactID, std::pmr::vector<IdxCell>, IdHash> spaces;

    std::optional<CellID> objectSpace(std::size_t i, CompactID id) const override;
    std::optional<ExGuid> resolve(std::size_t i, CompactID id) const override;
};

struct FssRevision {
    std::unordered_map<ExGuid, Object, IdHash> objects;
    std::map<std::uint32_t, ExGuid> roots;
};

// Revisions built so far, keyed by the space cell's A and the revision ID: spaces of the
// same A share them.
using RevisionCache = std::unordered_map<CellID, FssRevision, IdHash>;

// Declaration (object, partition) to its data entry within one object group; of declarations
// made twice the first counts. Filled again for every group, keeping its room.
class DeclTable {
  public:
    void fill(const ObjectGroup& group);
    const GroupData* find(const ExGuid& id, std::uint64_t partition) const;
    // Whether the group's i-th declaration is the first to name its object (an object has a
    // declaration for each of its partitions).
    bool firstOfObject(std::size_t i) const { return first_[i]; }

  private:
    struct Entry {
        ExGuid id;
        std::uint64_t partition = 0;
        const GroupData* data = nullptr;
        std::size_t at = 0;  // the declaration's position in the group
        auto key() const { return std::tie(id, partition); }
    };
    std::vector<Entry> entries_;
    std::vector<bool> first_;
};

// Bounds the work of resolving one package: every declaration, revision and object merged
// into a space costs one unit. Spaces whose cells share revisions could otherwise make a small
// file copy the same objects into millions of spaces.
inline constexpr std::uint64_t fssWorkUnits = std::uint64_t{1} << 23;
inline constexpr std::size_t maxSpaces = 100000;

struct FssPackage {
    std::unordered_map<ExGuid, StorageIndex, IdHash> storageIndexes;
    std::optional<StorageIndex> firstIndex;
    bool hasManifest = false;
    Guid manifestID;
    std::map<ExGuid, CellID> manifestRoots;
    std::unordered_map<ExGuid, ExGuid, IdHash> cellManifests;  // current revision of each cell
    std::unordered_map<ExGuid, RevManifest, IdHash> revManifests;
    std::unordered_map<ExGuid, ObjectGroup, IdHash> groups;
    std::unordered_map<ExGuid, Span, IdHash> blobs;
    PropArena arena;  // the objects' property sets and reference tables

    Result<Store> store(const ExGuid& indexID) const;
    // The space of cell; nullopt (not an error) once the work budget is spent.
    Result<std::optional<Space>> objectSpace(const StorageIndex& index, RevisionCache& cache,
                                             const CellID& cell, std::uint64_t& work) const;
    std::optional<ExGuid> resolveCellRevManifest(const StorageIndex& index, const ExGuid& mapping) const;
    Result<Object> object(const DeclTable& table, const ExGuid& id, const ExGuid& context) const;

  private:
    Status buildRevision(const RevManifest& m, Space& space, FssRevision& rev, std::uint64_t& work) const;
};

Result<FssPackage> parseDataElements(Reader& r, std::shared_ptr<Memory> blocks = nullptr);
ObjectGroup parseObjectGroup(Reader& r);

namespace {

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%#x", v);
    return v == 0 ? "0x0" : buf;
}

// A compactU64 length and that many bytes, shared with the input.
Span byteRun(Reader& r) {
    std::uint64_t n = r.compactU64();
    if (r.ok() && n > r.remaining()) {
        r.fail(errEndOfData);
        r.seek(r.data().size());
        return {};
    }
    return r.bytes(static_cast<std::size_t>(n));
}

// The next byte, not consumed; fails at the end of the data.
std::optional<std::uint8_t> peek8(Reader& r) {
    if (r.remaining() < 1) {
        r.fail(errEndOfData);
        return std::nullopt;
    }
    return r.data()[r.pos()];
}

std::uint8_t endByte(std::uint32_t type) {
    return static_cast<std::uint8_t>(type << 2 | 0x01);
}

StorageIndex readStorageIndex(Reader& r) {
    StorageIndex index;
    while (beforeEnd8(r, stDataElement)) {
        switch (objHeader(r).type) {
            case stRevisionMapping: {
                ExGuid rev = r.fssExGuid();
                RevMapping m;
                m.rev = r.fssExGuid();
                m.serial = r.serial();
                index.revs[rev] = m;
                break;
            }
            case stCellMapping: {
                CellMapping m;
                m.cell = r.cellID();
                m.id = r.fssExGuid();
                m.serial = r.serial();
                index.cells[m.cell] = m;
                break;
            }
            case stManifestMapping:
                r.fssExGuid();
                r.serial();
                break;
            default:
                r.fail(errMalformedOneDrive);
        }
    }
    end8(r, stDataElement);
    return index;
}

void readStorageManifest(Reader& r, FssPackage& pkg) {
    expectHeader(r, stManifestSchema);
    Guid schema = r.guid();
    std::map<ExGuid, CellID> roots;
    while (beforeEnd8(r, stDataElement)) {
        expectHeader(r, stManifestRootDecl);
        ExGuid root = r.fssExGuid();
        roots[root] = r.cellID();
    }
    end8(r, stDataElement);
    if (pkg.hasManifest) return;
    pkg.hasManifest = true;
    pkg.manifestID = schema;
    pkg.manifestRoots = std::move(roots);
}

RevManifest readRevisionManifest(Reader& r) {
    RevManifest m;
    expectHeader(r, stRevisionManifest);
    m.revID = r.fssExGuid();
    m.baseRevID = r.fssExGuid();
    while (beforeEnd8(r, stDataElement)) {
        switch (objHeader(r).type) {
            case stRevisionRootDecl: {
                ExGuid root = r.fssExGuid();
                ExGuid object = r.fssExGuid();
                if (root.guid == known().revisionRoot) m.roots[root.n] = object;
                break;
            }
            case stGroupReference:
                m.groups.push_back(r.fssExGuid());
                break;
            default:
                r.fail(errMalformedOneDrive);
        }
    }
    end8(r, stDataElement);
    return m;
}

// A fragment of a data element too large for one piece: its data are passed over, since
// no structure the reader needs is stored in fragments.
void skipFragment(Reader& r) {
    expectHeader(r, stFragment);
    r.fssExGuid();
    r.compactU64();  // the whole element's size
    r.compactU64();  // this fragment's offset
    std::uint64_t length = r.compactU64();
    if (r.ok() && length > r.remaining()) {
        r.fail(errEndOfData);
        r.seek(r.data().size());
    }
    r.bytes(static_cast<std::size_t>(length));
    end8(r, stDataElement);
}

void readDataElement(Reader& r, FssPackage& pkg) {
    expectHeader(r, stDataElement);
    ExGuid id = r.fssExGuid();
    r.serial();
    std::uint64_t type = r.compactU64();
    if (!r.ok()) return;
    switch (type) {
        case 1: {
            StorageIndex index = readStorageIndex(r);
            if (!pkg.firstIndex) pkg.firstIndex = index;
            pkg.storageIndexes[id] = std::move(index);
            break;
        }
        case 2:
            readStorageManifest(r, pkg);
            break;
        case 3:
            expectHeader(r, stCellCurrentRevision);
            pkg.cellManifests[id] = r.fssExGuid();
            end8(r, stDataElement);
            break;
        case 4:
            pkg.revManifests[id] = readRevisionManifest(r);
            break;
        case 5:
            pkg.groups[id] = parseObjectGroup(r);
            break;
        case 6:
            skipFragment(r);
            break;
        case 10:
            expectHeader(r, stObjectBlob);
            pkg.blobs[id] = byteRun(r);
            end8(r, stDataElement);
            break;
        default:
            r.fail("onenote: unknown data element type " + hex(static_cast<std::uint32_t>(type)));
    }
}

void readDeclarations(Reader& r, ObjectGroup& group) {
    expectHeader(r, stGroupDecls);
    while (beforeEnd8(r, stGroupDecls)) {
        GroupDecl d;
        switch (objHeader(r).type) {
            case stObjectDecl:
                d.id = r.fssExGuid();
                d.partition = r.compactU64();
                for (int i = 0; i < 3; ++i) r.compactU64();  // size and reference counts
                break;
            case stBlobDecl:
                d.id = r.fssExGuid();
                r.fssExGuid();  // the BLOB, named again by the data entry
                d.partition = r.compactU64();
                for (int i = 0; i < 2; ++i) r.compactU64();  // reference counts
                break;
            default:
                r.fail(errMalformedOneDrive);
                continue;
        }
        group.decls.push_back(d);
    }
    end8(r, stGroupDecls);
}

void readGroupData(Reader& r, ObjectGroup& group) {
    while (beforeEnd8(r, stGroupData)) {
        GroupData d;
        d.kind = objHeader(r).type;
        if (d.kind != stObjectData && d.kind != stExcludedData && d.kind != stBlobReference) {
            r.fail(errMalformedOneDrive);
            break;
        }
        d.refs = r.fssExGuids();
        d.cells = r.cellIDs();
        if (d.kind == stObjectData) d.data = byteRun(r);
        if (d.kind == stExcludedData) r.compactU64();
        if (d.kind == stBlobReference) d.blob = r.fssExGuid();
        group.data.push_back(std::move(d));
    }
    end8(r, stGroupData);
}

// The cells of other object spaces that the objects of space refer to. Objects shared
// through the revision cache share their mapping, which is looked at once.
void queueSpaceRefs(const Space& space, std::unordered_set<const IdMapper*>& scanned,
                    std::deque<CellID>& queue) {
    for (const auto& [id, object] : space.objects) {
        auto* mapping = dynamic_cast<const FssMapping*>(object.mapping.get());
        if (!mapping || !scanned.insert(mapping).second) continue;
        for (const auto& [compact, cells] : mapping->spaces)
            for (const auto& c : cells) queue.push_back(c.id);
    }
}

bool spend(std::uint64_t& work, std::uint64_t units) {
    if (units > work) {
        work = 0;
        return false;
    }
    work -= units;
    return true;
}

}  // namespace

ObjHeaderInfo objHeader(Reader& r) {
    auto first = peek8(r);
    if (!first || !r.ok()) return {};
    ObjHeaderInfo h;
    switch (*first & 0x03) {
        case 0x00: {
            std::uint16_t w = r.u16();
            h.compound = (w >> 2) & 1;
            h.type = (w >> 3) & 0x3F;
            break;
        }
        case 0x02: {
            std::uint32_t w = r.u32();
            h.compound = (w >> 2) & 1;
            h.type = (w >> 3) & 0x3FFF;
            if ((w >> 17) == 0x7FFF) r.compactU64();  // the long length, not used
            break;
        }
        default:
            r.fail("onenote: bad stream object header");
            return {};
    }
    return r.ok() ? h : ObjHeaderInfo{};
}

void expectHeader(Reader& r, std::uint32_t type) {
    std::uint32_t got = objHeader(r).type;
    if (got != type && r.ok()) r.fail("onenote: expected stream object " + hex(type) + ", got " + hex(got));
}

void end8(Reader& r, std::uint32_t type) {
    std::uint8_t b = r.u8();
    if (b != endByte(type) && r.ok()) r.fail("onenote: expected end of stream object " + hex(type));
}

void end16(Reader& r, std::uint32_t type) {
    std::uint16_t w = r.u16();
    if (w != (type << 2 | 0x03) && r.ok()) r.fail("onenote: expected end of stream object " + hex(type));
}

bool beforeEnd8(Reader& r, std::uint32_t type) {
    if (!r.ok()) return false;
    auto next = peek8(r);
    return next && *next != endByte(type);
}

ObjectGroup parseObjectGroup(Reader& r) {
    ObjectGroup group;
    readDeclarations(r, group);
    ObjHeaderInfo h = objHeader(r);
    if (h.type == stGroupMetadataDecls && r.ok()) {
        constexpr std::uint16_t metadataEnd = stGroupMetadataDecls << 2 | 0x03;
        while (r.ok()) {
            if (r.remaining() < 2) {
                r.fail(errEndOfData);
                break;
            }
            if ((r.data()[r.pos()] | r.data()[r.pos() + 1] << 8) == metadataEnd) break;
            expectHeader(r, stGroupMetadata);
            r.compactU64();  // change frequency
        }
        end16(r, stGroupMetadataDecls);
        h = objHeader(r);
    }
    if (h.type != stGroupData) r.fail(errMalformedOneDrive);
    readGroupData(r, group);
    end8(r, stDataElement);
    return group;
}

Result<FssPackage> parseDataElements(Reader& r, std::shared_ptr<Memory> blocks) {
    expectHeader(r, stDataElementPackage);
    if (r.u8() != 0) return makeError(std::string(errMalformedOneDrive));
    FssPackage pkg;
    pkg.arena = PropArena(std::move(blocks));
    while (beforeEnd8(r, stDataElementPackage)) readDataElement(r, pkg);
    end8(r, stDataElementPackage);
    if (!r.ok()) return makeError(r.error());
    return pkg;
}

Result<Store> parseFSSHTTPB(Span data, std::shared_ptr<Memory> blocks) {
    Reader r(data);
    r.seek(48);
    if (data.size() < 64 || r.guid() != known().fsshttpbFormat)
        return makeError("onenote: unknown file format");
    if (r.u32() != 0) return makeError(std::string(errMalformedOneDrive));
    expectHeader(r, stPackaging);
    ExGuid indexID = r.fssExGuid();
    r.guid();  // cell schema
    auto pkg = TRY(parseDataElements(r, std::move(blocks)));
    end16(r, stPackaging);
    if (!r.ok()) return makeError(r.error());
    return pkg.store(indexID);
}

// Orders the object table by CompactID alone.
struct ByCompact {
    bool operator()(const FssMapping::IdxGuid& a, const FssMapping::IdxGuid& b) const {
        return a.compact < b.compact;
    }
    bool operator()(const FssMapping::IdxGuid& a, CompactID b) const { return a.compact < b; }
    bool operator()(CompactID a, const FssMapping::IdxGuid& b) const { return a < b.compact; }
};

std::optional<CellID> FssMapping::objectSpace(std::size_t i, CompactID id) const {
    auto it = spaces.find(id);
    if (it == spaces.end()) return std::nullopt;
    if (it->second.size() == 1) return it->second[0].id;
    for (const IdxCell& e : it->second)
        if (e.i == i) return e.id;
    return std::nullopt;
}

std::optional<ExGuid> FssMapping::resolve(std::size_t i, CompactID id) const {
    auto [first, last] = std::equal_range(objects.begin(), objects.end(), id, ByCompact{});
    if (last - first == 1) return first->id;
    for (auto it = first; it != last; ++it)
        if (it->i == i) return it->id;
    return std::nullopt;
}

void DeclTable::fill(const ObjectGroup& group) {
    entries_.clear();
    entries_.reserve(group.decls.size());
    for (std::size_t i = 0; i < group.decls.size(); ++i)
        entries_.push_back({group.decls[i].id, group.decls[i].partition, &group.data[i], i});
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.key() < b.key(); });
    first_.assign(group.decls.size(), false);
    for (std::size_t run = 0, end = 0; run < entries_.size(); run = end) {
        std::size_t first = entries_[run].at;
        for (end = run + 1; end < entries_.size() && entries_[end].id == entries_[run].id; ++end)
            first = std::min(first, entries_[end].at);
        first_[first] = true;
    }
}

const GroupData* DeclTable::find(const ExGuid& id, std::uint64_t partition) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::tie(id, partition),
                               [](const Entry& e, const auto& key) { return e.key() < key; });
    return it != entries_.end() && it->key() == std::tie(id, partition) ? it->data : nullptr;
}

Result<Store> FssPackage::store(const ExGuid& indexID) const {
    auto named = storageIndexes.find(indexID);
    const StorageIndex* index = named != storageIndexes.end() ? &named->second : nullptr;
    if (!index && firstIndex) index = &*firstIndex;
    if (!index || !hasManifest) return makeError("onenote: OneDrive file has no storage index");

    Store st;
    st.fileType = manifestID == known().sectionSchema ? known().sectionFileType : known().tocFileType;
    auto root = manifestRoots.find(known().dataRoot);
    if (root == manifestRoots.end()) return makeError("onenote: OneDrive file has no data root");
    st.root = root->second;

    RevisionCache cache;
    std::uint64_t work = fssWorkUnits;
    auto rootSpace = TRY(objectSpace(*index, cache, st.root, work));
    if (!rootSpace) return makeError("onenote: the file holds too much to read");

    std::unordered_set<CellID, IdHash> seen{st.root};
    std::unordered_set<const IdMapper*> scanned;
    std::deque<CellID> queue;
    queueSpaceRefs(*rootSpace, scanned, queue);
    st.spaces.emplace(st.root, std::move(*rootSpace));
    while (!queue.empty() && seen.size() < maxSpaces) {
        CellID cell = queue.front();
        queue.pop_front();
        if (!seen.insert(cell).second) continue;
        auto mapping = index->cells.find(cell);
        if (mapping == index->cells.end() || mapping->second.id.isNil()) continue;
        auto space = TRY(objectSpace(*index, cache, cell, work));
        if (!space) break;  // out of work: the spaces read so far stay
        queueSpaceRefs(*space, scanned, queue);
        st.spaces.emplace(cell, std::move(*space));
    }
    return st;
}

std::optional<ExGuid> FssPackage::resolveCellRevManifest(const StorageIndex& index,
                                                         const ExGuid& mapping) const {
    auto viaIndex = [&](const ExGuid& id) -> std::optional<ExGuid> {
        if (auto rev = index.revs.find(id); rev != index.revs.end()) return rev->second.rev;
        if (revManifests.count(id)) return id;
        return std::nullopt;
    };
    if (auto cm = cellManifests.find(mapping); cm != cellManifests.end())
        if (auto rev = viaIndex(cm->second)) return rev;
    return viaIndex(mapping);
}

Result<std::optional<Space>> FssPackage::objectSpace(const StorageIndex& index, RevisionCache& cache,
                                                     const CellID& cell, std::uint64_t& work) const {
    auto mapping = index.cells.find(cell);
    if (mapping == index.cells.end()) return makeError("onenote: cell mapping not found");
    Space space;
    space.id = cell;

    std::optional<ExGuid> rev = resolveCellRevManifest(index, mapping->second.id);
    if (!rev) {
        for (const auto& [id, m] : index.revs)
            if (m.serial == mapping->second.serial) {
                rev = m.rev;
                break;
            }
    }
    if (!rev) {
        auto cm = cellManifests.find(mapping->second.id);
        if (cm != cellManifests.end() && cm->second.isNil()) return std::optional<Space>(std::move(space));
        return makeError("onenote: no revision for an object space");
    }

    std::unordered_set<ExGuid, IdHash> visited;
    for (ExGuid cur = *rev;;) {
        if (!visited.insert(cur).second) return makeError("onenote: revisions loop");
        auto m = revManifests.find(cur);
        if (m == revManifests.end()) return makeError("onenote: revision manifest not found");
        const RevManifest& manifest = m->second;
        ExGuid next;
        if (!manifest.baseRevID.isNil()) {
            if (auto base = index.revs.find(manifest.baseRevID); base != index.revs.end())
                next = base->second.rev;
            else if (revManifests.count(manifest.baseRevID))
                next = manifest.baseRevID;
            else
                return makeError("onenote: base revision not found");
        }
        if (!spend(work, 1)) return std::optional<Space>();

        CellID key{cell.a, manifest.revID};
        auto cached = cache.find(key);
        const bool builtHere = cached == cache.end();
        if (builtHere) {
            FssRevision built;
            TRY(buildRevision(manifest, space, built, work));
            cached = cache.emplace(key, std::move(built)).first;
        }
        const FssRevision& revision = cached->second;
        if (!spend(work, revision.objects.size())) return std::optional<Space>();
        // A revision built for this space left its objects in the space already.
        if (!builtHere)
            for (const auto& [id, object] : revision.objects) space.objects.try_emplace(id, object);
        for (const auto& [role, id] : revision.roots) space.roots.emplace(role, id);
        if (manifest.baseRevID.isNil()) break;
        cur = next;
    }
    if (work == 0) return std::optional<Space>();
    return std::optional<Space>(std::move(space));
}

// Builds the objects of one revision's groups; objects the space already holds from a newer
// revision are taken from there.
Status FssPackage::buildRevision(const RevManifest& m, Space& space, FssRevision& rev,
                                 std::uint64_t& work) const {
    DeclTable table;
    for (const ExGuid& groupID : m.groups) {
        auto g = groups.find(groupID);
        if (g == groups.end()) return makeError("onenote: object group not found");
        const ObjectGroup& group = g->second;
        if (group.decls.size() != group.data.size()) return makeError("onenote: object group sizes differ");
        if (!spend(work, group.decls.size())) return {};
        table.fill(group);
        for (std::size_t i = 0; i < group.decls.size(); ++i) {
            if (!table.firstOfObject(i)) continue;
            const ExGuid& id = group.decls[i].id;
            auto [have, fresh] = space.objects.try_emplace(id);
            if (fresh) {
                auto built = TRY(object(table, id, space.id.b));
                have->second = std::move(built);
            }
            rev.objects.try_emplace(id, have->second);
        }
    }
    rev.roots = m.roots;
    return {};
}

Result<Object> FssPackage::object(const DeclTable& table, const ExGuid& id, const ExGuid& context) const {
    auto entry = [&](std::uint64_t partition, std::uint32_t kind) -> const GroupData* {
        const GroupData* d = table.find(id, partition);
        return d && d->kind == kind ? d : nullptr;
    };
    const GroupData* jcidData = entry(4, stObjectData);
    const GroupData* propData = entry(1, stObjectData);
    if (!jcidData || !propData) return makeError("onenote: object data is missing");

    Object o;
    if (jcidData->data.size() >= 4) {
        Reader j(jcidData->data);
        o.jcid = j.u32();
    }
    Reader pr(propData->data);
    auto props = arena.parse(pr);
    if (!pr.ok()) return makeError(pr.error());
    if (const GroupData* blob = entry(2, stBlobReference)) {
        if (auto b = blobs.find(blob->blob); b != blobs.end()) o.fileData = b->second;
    }

    std::vector<ExGuid> contextRefs;
    std::vector<CellID> spaceRefs;
    for (const CellID& c : propData->cells) {
        if (c.b == context)
            contextRefs.push_back(c.a);
        else
            spaceRefs.push_back(c);
    }
    if (props->oids.size() < propData->refs.size() ||
        props->contextIds.size() + props->osids.size() != propData->cells.size())
        return makeError("onenote: object reference counts differ");

    auto mapping = arena.make<FssMapping>(arena.memory());
    const std::size_t ownRefs = std::min(props->oids.size(), propData->refs.size());
    mapping->objects.reserve(ownRefs + std::min(props->contextIds.size(), contextRefs.size()));
    std::size_t pos = 0;
    for (; pos < ownRefs; ++pos) mapping->objects.push_back({props->oids[pos], pos, propData->refs[pos]});
    for (std::size_t j = 0; j < std::min(props->contextIds.size(), contextRefs.size()); ++j, ++pos)
        mapping->objects.push_back({props->contextIds[j], pos, contextRefs[j]});
    std::stable_sort(mapping->objects.begin(), mapping->objects.end(), ByCompact{});
    for (std::size_t j = 0; j < std::min(props->osids.size(), spaceRefs.size()); ++j)
        mapping->spaces[props->osids[j]].push_back({j, spaceRefs[j]});
    o.props = std::move(props);
    o.mapping = std::move(mapping);
    return o;
}

}  // namespace onenote
