#include "file_writer.h"

#include <algorithm>
#include <cstring>

namespace testfile {

namespace {

constexpr std::uint64_t headerMagic = 0xA4567AB1F5F7F4C4ULL;
constexpr std::uint64_t footerMagic = 0x8BC215C38233BA4BULL;

void putRef(Bytes& b, Ref r) {
    put64(b, r.stp);
    put32(b, r.cb);
}

}  // namespace

void put16(Bytes& b, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putGuid(Bytes& b, const Guid& g) {
    b.insert(b.end(), g.b.begin(), g.b.end());
}
void putExGuid(Bytes& b, const ExGuid& e) {
    putGuid(b, e.guid);
    put32(b, e.n);
}

Bytes utf16(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) put16(out, static_cast<std::uint8_t>(c));
    return out;
}

Guid guid(std::uint8_t n) {
    Guid g;
    g.b[0] = n;
    g.b[15] = 0xA5;
    return g;
}

Bytes nodeBytes(const Node& n) {
    Bytes out;
    std::uint32_t size = 4 + (n.base ? 12 : 0) + static_cast<std::uint32_t>(n.body.size());
    put32(out, n.id | size << 10 | static_cast<std::uint32_t>(n.base) << 27);
    if (n.base) putRef(out, n.ref);
    out.insert(out.end(), n.body.begin(), n.body.end());
    return out;
}

Ref FileWriter::add(const Bytes& chunk) {
    Ref r{data.size(), static_cast<std::uint32_t>(chunk.size())};
    data.insert(data.end(), chunk.begin(), chunk.end());
    while (data.size() % 8) data.push_back(0);
    return r;
}

Ref FileWriter::fragment(std::uint32_t listID, std::uint32_t seq, const std::vector<Node>& nodes, Ref next) {
    Bytes f;
    put64(f, headerMagic);
    put32(f, listID);
    put32(f, seq);
    for (const Node& n : nodes) {
        Bytes b = nodeBytes(n);
        f.insert(f.end(), b.begin(), b.end());
    }
    put32(f, 0x0FF | 4 << 10);  // ChunkTerminatorFND
    putRef(f, next);
    put64(f, footerMagic);
    return add(f);
}

Ref FileWriter::log(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, Ref next) {
    Bytes b;
    for (auto [src, count] : entries) {
        put32(b, src);
        put32(b, count);
    }
    putRef(b, next);
    return add(b);
}

void FileWriter::header(const Guid& fileType, Ref logRef, Ref root) {
    Bytes h;
    putGuid(h, fileType);
    std::copy(h.begin(), h.end(), data.begin());
    Guid format = onenote::known().desktopFormat;
    std::copy(format.b.begin(), format.b.end(), data.begin() + 48);
    Bytes refs;
    putRef(refs, {});
    putRef(refs, logRef);
    putRef(refs, root);
    std::copy(refs.begin(), refs.end(), data.begin() + 148);
}

std::uint32_t GuidTable::compact(const ExGuid& e) {
    std::uint32_t index = 0;
    while (index < guids.size() && guids[index] != e.guid) ++index;
    if (index == guids.size()) guids.push_back(e.guid);
    return e.n | index << 8;
}

namespace {

std::uint32_t propID(std::uint32_t id, std::uint32_t type) {
    return (id & 0x3FFFFFF) | type << 26;
}

}  // namespace

PropWriter& PropWriter::u32(std::uint32_t id, std::uint32_t v) {
    ids_.push_back(propID(id, 0x05));
    put32(data_, v);
    return *this;
}

PropWriter& PropWriter::u64(std::uint32_t id, std::uint64_t v) {
    ids_.push_back(propID(id, 0x06));
    put32(data_, static_cast<std::uint32_t>(v));
    put32(data_, static_cast<std::uint32_t>(v >> 32));
    return *this;
}

PropWriter& PropWriter::f32(std::uint32_t id, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(id, bits);
}

PropWriter& PropWriter::bytes(std::uint32_t id, const Bytes& v) {
    ids_.push_back(propID(id, 0x07));
    put32(data_, static_cast<std::uint32_t>(v.size()));
    data_.insert(data_.end(), v.begin(), v.end());
    return *this;
}

PropWriter& PropWriter::flag(std::uint32_t id, bool v) {
    ids_.push_back(propID(id, 0x02) | (v ? 0x80000000u : 0));
    return *this;
}

PropWriter& PropWriter::refs(std::uint32_t id, const std::vector<ExGuid>& list) {
    ids_.push_back(propID(id, 0x09));
    put32(data_, static_cast<std::uint32_t>(list.size()));
    oids_.insert(oids_.end(), list.begin(), list.end());
    return *this;
}

PropWriter& PropWriter::ref(std::uint32_t id, const ExGuid& one) {
    ids_.push_back(propID(id, 0x08));
    oids_.push_back(one);
    return *this;
}

PropWriter& PropWriter::spaceRefs(std::uint32_t id, const std::vector<ExGuid>& spaces) {
    ids_.push_back(propID(id, 0x0B));
    put32(data_, static_cast<std::uint32_t>(spaces.size()));
    osids_.insert(osids_.end(), spaces.begin(), spaces.end());
    return *this;
}

PropWriter& PropWriter::sets(std::uint32_t id, const std::vector<PropWriter>& elements) {
    ids_.push_back(propID(id, 0x10));
    put32(data_, static_cast<std::uint32_t>(elements.size()));
    put32(data_, propID(id, 0x11));  // the elements' property ID
    for (const PropWriter& e : elements) {
        put16(data_, static_cast<std::uint16_t>(e.ids_.size()));
        for (std::uint32_t i : e.ids_) put32(data_, i);
        data_.insert(data_.end(), e.data_.begin(), e.data_.end());
        oids_.insert(oids_.end(), e.oids_.begin(), e.oids_.end());
        osids_.insert(osids_.end(), e.osids_.begin(), e.osids_.end());
    }
    return *this;
}

Bytes PropWriter::build(GuidTable& table) const {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(oids_.size()) | (osids_.empty() ? 0x80000000u : 0));
    for (const ExGuid& e : oids_) put32(out, table.compact(e));
    if (!osids_.empty()) {
        put32(out, static_cast<std::uint32_t>(osids_.size()));
        for (const ExGuid& e : osids_) put32(out, table.compact(e));
    }
    put16(out, static_cast<std::uint16_t>(ids_.size()));
    for (std::uint32_t id : ids_) put32(out, id);
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

namespace {

void putStorageString(Bytes& b, const std::string& ascii) {
    put32(b, static_cast<std::uint32_t>(ascii.size()));
    Bytes u = utf16(ascii);
    b.insert(b.end(), u.begin(), u.end());
}

Node declaration(FileWriter& w, GuidTable& table, const ObjectDef& o) {
    Node n;
    if (!o.dataRef.empty()) {
        n.id = 0x072;
        put32(n.body, table.compact(o.id));
        put32(n.body, o.jcid);
        n.body.push_back(1);
        putStorageString(n.body, o.dataRef);
        putStorageString(n.body, o.ext);
        return n;
    }
    n.id = 0x0A4;
    n.base = 1;
    n.ref = w.add(o.props.build(table));
    put32(n.body, table.compact(o.id));
    put32(n.body, o.jcid);
    return n;
}

}  // namespace

Bytes SectionFile::build() const {
    FileWriter w;
    GuidTable table;
    // Declarations first, so that the table knows every GUID they use.
    std::vector<std::vector<Node>> decls;
    for (const SpaceDef& s : spaces) {
        decls.emplace_back();
        for (const ObjectDef& o : s.objects) decls.back().push_back(declaration(w, table, o));
        for (const auto& [role, id] : s.roots) table.compact(id);
        table.compact(s.gosid);
    }
    std::vector<Node> root;
    Node rootNode{0x004, 0, {}, {}};
    putExGuid(rootNode.body, rootSpace);
    root.push_back(rootNode);
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        const SpaceDef& s = spaces[i];
        std::vector<Node> revision;
        Node start{0x014, 0, {}, {}};
        putExGuid(start.body, s.gosid);
        revision.push_back(start);
        Node rev{0x01E, 0, {}, {}};
        putExGuid(rev.body, ExGuid{guid(0xEE), static_cast<std::uint32_t>(i + 1)});
        putExGuid(rev.body, {});
        put32(rev.body, 1);
        revision.push_back(rev);
        revision.push_back(Node{0x021, 0, {}, {}});
        for (std::uint32_t k = 0; k < table.guids.size(); ++k) {
            Node entry{0x024, 0, {}, {}};
            put32(entry.body, k);
            putGuid(entry.body, table.guids[k]);
            revision.push_back(entry);
        }
        revision.push_back(Node{0x028, 0, {}, {}});
        revision.insert(revision.end(), decls[i].begin(), decls[i].end());
        for (const auto& [role, id] : s.roots) {
            Node r{0x05A, 0, {}, {}};
            putExGuid(r.body, id);
            put32(r.body, role);
            revision.push_back(r);
        }
        revision.push_back(Node{0x01C, 0, {}, {}});
        Ref revList = w.list(revision);
        Ref manifest = w.list({Node{0x010, 2, revList, {}}});
        Node space{0x008, 2, manifest, {}};
        putExGuid(space.body, s.gosid);
        root.push_back(space);
    }
    if (!fileData.empty()) {
        std::vector<Node> store;
        for (const auto& [g, bytes] : fileData) {
            Bytes obj;
            putGuid(obj, onenote::known().fileDataHeader);
            put64(obj, bytes.size());
            obj.resize(obj.size() + 12, 0);
            obj.insert(obj.end(), bytes.begin(), bytes.end());
            obj.resize(obj.size() + 16, 0);  // padding and footer, not read
            Node n{0x094, 1, w.add(obj), {}};
            putGuid(n.body, g);
            store.push_back(n);
        }
        root.push_back(Node{0x090, 2, w.list(store), {}});
    }
    Ref rootRef = w.list(root);
    Ref logRef = w.log({});
    w.header(fileType.isNil() ? onenote::known().sectionFileType : fileType, logRef, rootRef);
    return w.data;
}

}  // namespace testfile
