/*
 * Builds test files from the inside out: the put functions append headers, compact numbers and
 * identifiers to a byte buffer, the FssWriter methods join these into the content of one data
 * element, and build() wraps the collected elements in a header and packaging. The elements buffer
 * is the state those methods share, and the elements stand in the file in the order of the calls.
 * Nothing here checks that an identifier named in one element exists in another, so a test can
 * write broken links on purpose.
 */
#include "fss_writer.h"

#include "onenote/fsshttpb_types.h"
#include "onenote/props.h"
#include "onenote/store.h"

namespace testfile {

using namespace onenote;

// The low two bits stay 0, which marks a 16-bit start, and the type begins at bit 3: 0x15 gives
// 0xA8. The length bits stay 0 whatever content follows.
void putStart16(Bytes& b, std::uint32_t type) {
    put16(b, static_cast<std::uint16_t>(type << 3));
}

void putStart32(Bytes& b, std::uint32_t type, bool longLength) {
    // The low bits 10 mark a 32-bit start. 0x7FFF shifted by 17 fills bits 17 to 31; the 1000
    // after it is fixed and does not depend on the content.
    put32(b, 0x02 | type << 3 | (longLength ? 0x7FFFu << 17 : 0));
    if (longLength) putCompact(b, 1000);
}

// Room for types up to 0x3F: 0x15 gives 0x55. A larger type such as 0x7A would lose its top bits
// in the cast and needs putEnd16.
void putEnd8(Bytes& b, std::uint32_t type) {
    b.push_back(static_cast<std::uint8_t>(type << 2 | 0x01));
}

void putEnd16(Bytes& b, std::uint32_t type) {
    put16(b, static_cast<std::uint16_t>(type << 2 | 0x03));
}

// The position of the lowest set bit tells a reader the width: 5 becomes the byte 0x0B, 1000 the
// word 0x0FA2, and from 0x4000 on a 0x80 byte precedes the full 64 bits. The widths between are
// not written. Zero takes the first form, as 0x01.
void putCompact(Bytes& b, std::uint64_t v) {
    if (v < 0x80) {
        b.push_back(static_cast<std::uint8_t>(v << 1 | 1));
    } else if (v < 0x4000) {
        put16(b, static_cast<std::uint16_t>(v << 2 | 2));
    } else {
        b.push_back(0x80);
        put64(b, v);
    }
}

// A nil identifier takes one byte and any other 21: the marker, four bytes of n and sixteen of
// GUID. Tests that patch bytes by offset count on the 21.
void putFssExGuid(Bytes& b, const ExGuid& e) {
    if (e.isNil()) {
        b.push_back(0);
        return;
    }
    b.push_back(0x80);
    put32(b, e.n);
    putGuid(b, e.guid);
}

void putCellID(Bytes& b, const CellID& c) {
    putFssExGuid(b, c.a);
    putFssExGuid(b, c.b);
}

void putSerial(Bytes& b, const Serial& s) {
    if (s == Serial{}) {
        b.push_back(0);
        return;
    }
    b.push_back(0x80);
    putGuid(b, s.g);
    put64(b, s.n);
}

Serial serialOf(std::uint64_t n) {
    return Serial{guid(0xEE), n};
}

FssObject fssObject(const ExGuid& id, std::uint32_t jcid, const PropWriter& props, const ExGuid& spaceB) {
    GuidTable table;
    FssObject o;
    o.id = id;
    o.jcid = jcid;
    o.props = props.build(table);
    // The reader's own parser finds the references in what was just written, so their order is the
    // stream order. The table filled by build() must be the one used to turn CompactIDs back; at()
    // throws if an index is not in it.
    Reader r(o.props);
    ObjectPropSet set = parseObjectPropSet(r);
    auto back = [&](CompactID c) { return ExGuid{table.guids.at(c.guidIndex), c.n}; };
    for (CompactID c : set.oids) o.refs.push_back(back(c));
    for (CompactID c : set.osids) o.cells.push_back(CellID{back(c), spaceB});
    return o;
}

namespace {

// Appends one data element: its start, ExGuid, serial number and type, then content.
void element(Bytes& out, const ExGuid& id, std::uint64_t type, const Bytes& content) {
    // No end is written here: the content has to close the data element itself.
    putStart16(out, stDataElement);
    putFssExGuid(out, id);
    putSerial(out, serialOf(1));
    putCompact(out, type);
    out.insert(out.end(), content.begin(), content.end());
}

// An empty list still writes its count, the single byte 0x01.
void exGuids(Bytes& b, const std::vector<ExGuid>& list) {
    putCompact(b, list.size());
    for (const ExGuid& e : list) putFssExGuid(b, e);
}

void cellIDs(Bytes& b, const std::vector<CellID>& list) {
    putCompact(b, list.size());
    for (const CellID& c : list) putCellID(b, c);
}

void dataEntry(Bytes& b, const std::vector<ExGuid>& refs, const std::vector<CellID>& cells,
               const Bytes& data) {
    putStart16(b, stObjectData);
    exGuids(b, refs);
    cellIDs(b, cells);
    putCompact(b, data.size());
    b.insert(b.end(), data.begin(), data.end());
}

}  // namespace

void FssWriter::storageIndex(const ExGuid& id, const std::vector<std::pair<CellID, ExGuid>>& cells,
                             const std::vector<std::pair<ExGuid, ExGuid>>& revs) {
    Bytes c;
    // One counter runs through both loops, so serial numbers differ within an index: with two
    // cells they are 1 and 2, and the first revision mapping gets 1003.
    std::uint64_t n = 1;
    for (const auto& [cell, mapping] : cells) {
        putStart16(c, stCellMapping);
        putCellID(c, cell);
        putFssExGuid(c, mapping);
        putSerial(c, serialOf(n++));
    }
    for (const auto& [rev, mapping] : revs) {
        putStart16(c, stRevisionMapping);
        putFssExGuid(c, rev);
        putFssExGuid(c, mapping);
        putSerial(c, serialOf(1000 + n++));
    }
    putEnd8(c, stDataElement);
    element(elements, id, 1, c);
}

void FssWriter::storageManifest(const ExGuid& id, const Guid& schema,
                                const std::vector<std::pair<ExGuid, CellID>>& roots) {
    Bytes c;
    putStart16(c, stManifestSchema);
    putGuid(c, schema);
    for (const auto& [root, cell] : roots) {
        putStart16(c, stManifestRootDecl);
        putFssExGuid(c, root);
        putCellID(c, cell);
    }
    putEnd8(c, stDataElement);
    element(elements, id, 2, c);
}

void FssWriter::cellManifest(const ExGuid& id, const ExGuid& current) {
    Bytes c;
    putStart16(c, stCellCurrentRevision);
    putFssExGuid(c, current);
    putEnd8(c, stDataElement);
    element(elements, id, 3, c);
}

void FssWriter::revisionManifest(const ExGuid& id, const ExGuid& rev, const ExGuid& base,
                                 const std::map<std::uint32_t, ExGuid>& roots,
                                 const std::vector<ExGuid>& groups, const Guid& rootGuid) {
    Bytes c;
    putStart16(c, stRevisionManifest);
    putFssExGuid(c, rev);
    // A nil base, one zero byte, marks a revision that builds on no other.
    putFssExGuid(c, base);
    for (const auto& [role, object] : roots) {
        putStart16(c, stRevisionRootDecl);
        // The role number travels as the n of an ExGuid, and rootGuid marks it as a role.
        putFssExGuid(c, ExGuid{rootGuid, role});
        putFssExGuid(c, object);
    }
    for (const ExGuid& g : groups) {
        putStart16(c, stGroupReference);
        putFssExGuid(c, g);
    }
    putEnd8(c, stDataElement);
    element(elements, id, 4, c);
}

void FssWriter::objectGroup(const ExGuid& id, const std::vector<FssObject>& objects, bool metadata) {
    Bytes c;
    putStart16(c, stGroupDecls);
    for (const FssObject& o : objects) {
        // Each object is declared once per partition: 4 for its JCID, 1 for its properties, then 3
        // and 2 when it has excluded data or a blob. The data entries below must follow in this
        // same order and number, since no entry repeats the identifier of its declaration.
        for (std::uint64_t partition : {4, 1}) {
            putStart16(c, stObjectDecl);
            putFssExGuid(c, o.id);
            putCompact(c, partition);
            for (int i = 0; i < 3; ++i) putCompact(c, 0);
        }
        if (o.excluded) {
            putStart16(c, stObjectDecl);
            putFssExGuid(c, o.id);
            putCompact(c, 3);
            for (int i = 0; i < 3; ++i) putCompact(c, 0);
        }
        if (o.blob) {
            putStart16(c, stBlobDecl);
            putFssExGuid(c, o.id);
            putFssExGuid(c, *o.blob);
            putCompact(c, 2);
            putCompact(c, 0);
            putCompact(c, 0);
        }
    }
    putEnd8(c, stGroupDecls);
    if (metadata) {
        putStart32(c, stGroupMetadataDecls);
        // Two entries are written however many objects the group has.
        for (int i = 0; i < 2; ++i) {
            putStart32(c, stGroupMetadata);
            putCompact(c, 5);
        }
        putEnd16(c, stGroupMetadataDecls);
    }
    putStart16(c, stGroupData);
    for (const FssObject& o : objects) {
        Bytes jcid;
        put32(jcid, o.jcid);
        dataEntry(c, {}, {}, jcid);
        dataEntry(c, o.refs, o.cells, o.props);
        if (o.excluded) {
            putStart16(c, stExcludedData);
            exGuids(c, {o.id});
            cellIDs(c, {});
            // No data bytes follow this number, so a reader must not try to step over 77 of them.
            putCompact(c, 77);
        }
        if (o.blob) {
            putStart16(c, stBlobReference);
            exGuids(c, {});
            cellIDs(c, {});
            putFssExGuid(c, *o.blob);
        }
    }
    putEnd8(c, stGroupData);
    putEnd8(c, stDataElement);
    element(elements, id, 5, c);
}

void FssWriter::blob(const ExGuid& id, const Bytes& data) {
    Bytes c;
    putStart16(c, stObjectBlob);
    putCompact(c, data.size());
    c.insert(c.end(), data.begin(), data.end());
    putEnd8(c, stDataElement);
    element(elements, id, 10, c);
}

void FssWriter::raw(const ExGuid& id, std::uint64_t type, const Bytes& content) {
    element(elements, id, type, content);
}

Bytes FssWriter::build(const ExGuid& indexID) const {
    // Fixed offsets follow from this: the format GUID is at 48, the zero word at 64 and the
    // packaging header at 68.
    Bytes b(48, 0);
    putGuid(b, known().fsshttpbFormat);
    put32(b, 0);
    putStart32(b, stPackaging, longHeaders);
    putFssExGuid(b, indexID);
    putGuid(b, guid(0xCC));  // cell schema
    putStart16(b, stDataElementPackage);
    b.push_back(0);
    // The elements are copied and left as they are, so more can be added and build() called again.
    b.insert(b.end(), elements.begin(), elements.end());
    putEnd8(b, stDataElementPackage);
    putEnd16(b, stPackaging);
    return b;
}

}  // namespace testfile
