#include "onenote/desktop.h"

#include <cstdio>
#include <map>
#include <unordered_set>
#include <utility>

namespace onenote {

namespace {

constexpr std::uint64_t listHeaderMagic = 0xA4567AB1F5F7F4C4ULL;
constexpr std::uint64_t listFooterMagic = 0x8BC215C38233BA4BULL;
constexpr int maxListDepth = 32;
constexpr std::size_t maxChain = 10001;
constexpr std::uint64_t maxIdCopy = 0x1000000;

// File node IDs the reader acts on.
enum NodeID : std::uint32_t {
    ndSpaceManifestRoot = 0x004,
    ndSpaceManifestListRef = 0x008,
    ndRevisionListRef = 0x010,
    ndRevisionListStart = 0x014,
    ndRevisionStart4 = 0x01B,
    ndRevisionEnd = 0x01C,
    ndRevisionStart6 = 0x01E,
    ndRevisionStart7 = 0x01F,
    ndIdTableStart = 0x021,
    ndIdTableStart2 = 0x022,
    ndIdTableEntry = 0x024,
    ndIdTableEntry2 = 0x025,
    ndIdTableEntry3 = 0x026,
    ndIdTableEnd = 0x028,
    ndDeclRefCount = 0x02D,
    ndDeclRefCount2 = 0x02E,
    ndRevisionWithRefCount = 0x041,
    ndRevisionWithRefCount2 = 0x042,
    ndRootRef2 = 0x059,
    ndRootRef3 = 0x05A,
    ndRoleDecl = 0x05C,
    ndRoleContextDecl = 0x05D,
    ndFileDataDecl = 0x072,
    ndFileDataDeclLarge = 0x073,
    ndDependencyOverrides = 0x084,
    ndSignatureGroup = 0x08C,
    ndFileDataStoreListRef = 0x090,
    ndFileDataStoreObjectRef = 0x094,
    ndDecl2 = 0x0A4,
    ndDecl2Large = 0x0A5,
    ndObjectGroupListRef = 0x0B0,
    ndObjectGroupStart = 0x0B4,
    ndObjectGroupEnd = 0x0B8,
    ndReadOnlyDecl2 = 0x0C4,
    ndReadOnlyDecl2Large = 0x0C5,
    ndChunkTerminator = 0x0FF,
};

// A global identification table of a desktop file, and the IdMapper of its objects.
class IdTable : public IdMapper {
  public:
    std::unordered_map<std::uint32_t, Guid> entries;

    std::optional<ExGuid> resolve(std::size_t, CompactID id) const override;
    std::optional<CellID> objectSpace(std::size_t i, CompactID id) const override;
};

struct ChunkRef {
    std::uint64_t stp = 0;
    std::uint64_t cb = 0;
    bool nil_ = false;

    bool isNilOrZero() const { return nil_ || (stp == 0 && cb == 0); }
};

ChunkRef readRef64x32(Reader& r) {
    ChunkRef c;
    c.stp = r.u64();
    c.cb = r.u32();
    c.nil_ = c.stp == ~0ULL && c.cb == 0;
    return c;
}

ChunkRef readNodeRef(Reader& r, unsigned stpFormat, unsigned cbFormat) {
    ChunkRef c;
    std::uint64_t stored = 0, allOnes = 0;
    switch (stpFormat) {
        case 0:
            stored = r.u64(), allOnes = ~0ULL, c.stp = stored;
            break;
        case 1:
            stored = r.u32(), allOnes = 0xFFFFFFFF, c.stp = stored;
            break;
        case 2:
            stored = r.u16(), allOnes = 0xFFFF, c.stp = stored * 8;
            break;
        default:
            stored = r.u32(), allOnes = 0xFFFFFFFF, c.stp = stored * 8;
            break;
    }
    switch (cbFormat) {
        case 0:
            c.cb = r.u32();
            break;
        case 1:
            c.cb = r.u64();
            break;
        case 2:
            c.cb = r.u8() * 8ULL;
            break;
        default:
            c.cb = r.u16() * 8ULL;
            break;
    }
    c.nil_ = stored == allOnes && c.cb == 0;
    return c;
}

Result<Span> slice(Span file, const ChunkRef& c) {
    if (c.stp > file.size() || c.cb > file.size() - c.stp) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "onenote: reference outside the file (%llu+%llu)",
                      static_cast<unsigned long long>(c.stp), static_cast<unsigned long long>(c.cb));
        return makeError(buf);
    }
    return file.subspan(c.stp, c.cb);
}

struct FileNode {
    std::uint32_t id = 0;
    bool hasRef = false;
    ChunkRef ref;
    std::vector<FileNode> list;  // the child list of a node that references one
    Span body;                   // the data after the reference
};

using NodeList = std::vector<FileNode>;
using NodeSpan = std::span<const FileNode>;
using FileDataTable = std::unordered_map<Guid, Span, IdHash>;
using ObjectMap = std::unordered_map<ExGuid, Object, IdHash>;

struct Revision {
    ExGuid id;
    ExGuid parent;
    std::unordered_map<std::uint32_t, ExGuid> roots;
    ObjectMap objects;
    std::shared_ptr<const IdTable> idMap;
};

using RevisionMap = std::unordered_map<ExGuid, Revision, IdHash>;

struct RevisionRead {
    Revision rev;
    std::size_t next = 0;  // position after the end node
    std::uint32_t role = 0;
    ExGuid ctx;
};

struct TableRead {
    std::shared_ptr<const IdTable> table;
    std::size_t next = 0;
};

struct Declared {
    bool isDeclaration = false;
    CompactID oid;
    Object object;
};

// Stores a declared object under the ExGuid its table gives it; an unresolvable one is dropped.
void keep(Declared& d, const IdTable& table, ObjectMap& objects) {
    if (auto id = table.resolve(0, d.oid)) objects.insert_or_assign(*id, std::move(d.object));
}

// The state of one desktop parse.
class DesktopParser {
  public:
    // Honest files touch each structure about once; overlapping or repeated structures in a
    // crafted file could make the work grow with the square of its size, so the parse
    // gets a budget in proportion to the file.
    DesktopParser(Span file, std::shared_ptr<Memory> blocks)
        : file_(file), props_(std::move(blocks)), budget_(8 * file.size() + (1u << 20)) {}

    Result<Store> parse();

  private:
    Status spend(std::uint64_t units);
    Status readTransactionLog(ChunkRef first);
    Result<NodeList> parseList(ChunkRef first);
    Status readFragment(Span bytes, std::uint32_t index, NodeList& out, ChunkRef& next);
    Result<FileNode> readNode(Span data, std::uint32_t header);
    FileDataTable readFileData(const NodeList& root);
    Result<Space> objectSpace(const FileNode& node, const FileDataTable& files);
    Result<RevisionRead> readRevision(const NodeList& nodes, std::size_t pos, const RevisionMap& revs,
                                      const FileDataTable& files);
    Status reviseObject(const FileNode& node, const std::shared_ptr<const IdTable>& table, Revision& rev,
                        const RevisionMap& revs);
    Result<TableRead> readIDTable(NodeSpan nodes, std::size_t pos, const IdTable* previous);
    Status objectGroup(NodeSpan nodes, ObjectMap& objects, const FileDataTable& files);
    // Declarations from nodes[pos] on, until a node that declares nothing; gives its position.
    Result<std::size_t> declarations(const NodeList& nodes, std::size_t pos,
                                     const std::shared_ptr<const IdTable>& table, Revision& rev,
                                     const RevisionMap& revs, const FileDataTable& files);
    Result<Declared> declaration(const FileNode& node, const std::shared_ptr<const IdTable>& table,
                                 const FileDataTable& files);
    Result<std::shared_ptr<const ObjectPropSet>> propSet(const FileNode& node);

    Span file_;
    PropArena props_;
    std::unordered_map<std::uint32_t, std::uint64_t> committed_;
    std::unordered_set<std::uint64_t> fragments_;
    int depth_ = 0;
    std::uint64_t budget_;
};

Status DesktopParser::spend(std::uint64_t units) {
    if (units > budget_) return makeError("onenote: file is too complex to read");
    budget_ -= units;
    return {};
}

Result<Store> DesktopParser::parse() {
    Reader r(file_);
    Store store;
    store.fileType = r.guid();
    r.seek(148);
    readRef64x32(r);  // the hashed chunk list is not used
    ChunkRef log = readRef64x32(r);
    ChunkRef rootRef = readRef64x32(r);
    if (!r.ok()) return makeError(r.error());
    TRY(readTransactionLog(log));
    if (rootRef.isNilOrZero()) return makeError("onenote: file has no root list");
    auto root = TRY(parseList(rootRef));
    FileDataTable files = readFileData(root);
    for (const FileNode& n : root) {
        if (n.id == ndSpaceManifestRoot) {
            Reader b(n.body);
            store.root = CellID{b.exguid(), {}};
        } else if (n.id == ndSpaceManifestListRef) {
            auto space = TRY(objectSpace(n, files));
            CellID id = space.id;
            store.spaces.insert_or_assign(id, std::move(space));
        }
    }
    if (!store.spaces.count(store.root)) return makeError("onenote: root object space is missing");
    return store;
}

Status DesktopParser::readTransactionLog(ChunkRef c) {
    std::unordered_set<std::uint64_t> seen;
    for (;;) {
        if (!seen.insert(c.stp).second) return makeError("onenote: transaction log loops");
        auto bytes = TRY(slice(file_, c));
        Reader r(bytes);
        std::uint64_t entries = c.cb < 12 ? 0 : (c.cb - 12) / 8;
        TRY(spend(entries + 1));
        for (std::uint64_t i = 0; i < entries; ++i) {
            std::uint32_t src = r.u32();
            std::uint32_t count = r.u32();
            if (src == 1) continue;  // end of a transaction
            auto& current = committed_[src];
            if (count > current) current = count;
        }
        c = readRef64x32(r);
        if (c.isNilOrZero()) return {};
    }
}

Result<NodeList> DesktopParser::parseList(ChunkRef c) {
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(++depth) {}
        ~DepthGuard() { --d; }
    } guard(depth_);
    if (depth_ > maxListDepth) return makeError("onenote: file node lists nested too deeply");
    NodeList out;
    for (std::uint32_t index = 0;; ++index) {
        if (!fragments_.insert(c.stp).second) return makeError("onenote: file node list fragment used twice");
        auto bytes = TRY(slice(file_, c));
        ChunkRef next;
        TRY(readFragment(bytes, index, out, next));
        if (next.isNilOrZero()) return out;
        c = next;
    }
}

Status DesktopParser::readFragment(Span bytes, std::uint32_t index, NodeList& out, ChunkRef& next) {
    if (bytes.size() < 36) return makeError("onenote: file node list fragment too small");
    Reader r(bytes);
    if (r.u64() != listHeaderMagic) return makeError("onenote: bad file node list header");
    std::uint32_t listID = r.u32();
    if (r.u32() != index) return makeError("onenote: file node list fragments out of order");
    // Only as many nodes as the transaction log committed to this list are taken.
    auto known = committed_.find(listID);
    std::uint64_t left = known != committed_.end() ? known->second : ~0ULL;
    const std::size_t end = bytes.size() - 20;
    while (r.pos() + 4 <= end && left > 0) {
        TRY(spend(1));
        std::uint32_t header = r.u32();
        std::uint32_t id = header & 0x3FF;
        std::uint32_t size = (header >> 10) & 0x1FFF;
        if (id == 0) continue;
        std::size_t start = r.pos() - 4;
        if (size < 4 || start + size > end) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "onenote: bad file node (id %#x, size %u)", id, size);
            return makeError(buf);
        }
        auto node = TRY(readNode(bytes.subspan(start + 4, size - 4), header));
        r.seek(start + size);
        if (id == ndChunkTerminator) break;
        out.push_back(std::move(node));
        if (left != ~0ULL) --left;
    }
    if (known != committed_.end()) committed_[listID] = left;
    r.seek(end);
    next = readRef64x32(r);
    if (r.u64() != listFooterMagic) return makeError("onenote: bad file node list footer");
    return {};
}

Result<FileNode> DesktopParser::readNode(Span data, std::uint32_t header) {
    FileNode n;
    n.id = header & 0x3FF;
    unsigned baseType = (header >> 27) & 0xF;
    Reader d(data);
    if (baseType == 1 || baseType == 2) {
        n.hasRef = true;
        n.ref = readNodeRef(d, (header >> 23) & 3, (header >> 25) & 3);
        if (!d.ok()) return makeError(d.error());
        if (baseType == 2 && !n.ref.isNilOrZero()) {
            auto child = TRY(parseList(n.ref));
            n.list = std::move(child);
        }
    }
    n.body = data.subspan(d.pos());
    return n;
}

FileDataTable DesktopParser::readFileData(const NodeList& root) {
    FileDataTable table;
    for (const FileNode& list : root) {
        if (list.id != ndFileDataStoreListRef) continue;
        for (const FileNode& n : list.list) {
            if (n.id != ndFileDataStoreObjectRef) continue;
            auto bytes = slice(file_, n.ref);
            if (!bytes || bytes->size() <= 35) continue;
            Reader r(*bytes);
            if (r.guid() != known().fileDataHeader) continue;
            std::uint64_t length = r.u64();
            r.seek(r.pos() + 12);
            if (r.remaining() < length) continue;
            Span data = r.bytes(length);
            Reader key(n.body);
            table.insert_or_assign(key.guid(), data);
        }
    }
    return table;
}

Result<Space> DesktopParser::objectSpace(const FileNode& node, const FileDataTable& files) {
    Reader b(node.body);
    Space space;
    space.id = CellID{b.exguid(), {}};
    const FileNode* revisionList = nullptr;
    for (const FileNode& n : node.list)
        if (n.id == ndRevisionListRef) revisionList = &n;
    if (!revisionList) return makeError("onenote: object space without revisions");
    const NodeList& nodes = revisionList->list;
    if (nodes.empty() || nodes[0].id != ndRevisionListStart)
        return makeError("onenote: revision list does not start properly");

    RevisionMap revs;
    std::map<std::pair<ExGuid, std::uint32_t>, ExGuid> labels;  // (context, role) -> rid
    for (std::size_t i = 1; i < nodes.size();) {
        const FileNode& n = nodes[i];
        if (n.id == ndRevisionStart4 || n.id == ndRevisionStart6 || n.id == ndRevisionStart7) {
            auto read = TRY(readRevision(nodes, i, revs, files));
            ExGuid rid = read.rev.id;
            labels[{read.ctx, read.role}] = rid;
            revs.insert_or_assign(rid, std::move(read.rev));
            i = read.next;
            continue;
        }
        if (n.id == ndRoleDecl || n.id == ndRoleContextDecl) {
            Reader r(n.body);
            ExGuid rid = r.exguid();
            std::uint32_t role = r.u32();
            ExGuid ctx = n.id == ndRoleContextDecl ? r.exguid() : ExGuid{};
            if (revs.count(rid)) labels[{ctx, role}] = rid;
        }
        ++i;
    }

    auto active = labels.find({ExGuid{}, 1});
    if (active == labels.end()) return makeError("onenote: no active revision");
    std::vector<Revision*> chain;
    for (ExGuid rid = active->second; !rid.isNil();) {
        auto it = revs.find(rid);
        if (it == revs.end() || chain.size() >= maxChain) return makeError("onenote: broken revision chain");
        chain.push_back(&it->second);
        rid = it->second.parent;
    }
    // A chain that ends names each revision once (a loop runs into the limit above), and the
    // revisions go with this function: their objects move into the space.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TRY(spend((*it)->objects.size() + (*it)->roots.size()));
        for (const auto& [role, id] : (*it)->roots) space.roots.insert_or_assign(role, id);
        for (auto& [id, object] : (*it)->objects) space.objects.insert_or_assign(id, std::move(object));
    }
    return space;
}

Result<RevisionRead> DesktopParser::readRevision(const NodeList& nodes, std::size_t pos,
                                                 const RevisionMap& revs, const FileDataTable& files) {
    RevisionRead out;
    Revision& rev = out.rev;
    const FileNode& startNode = nodes[pos];
    Reader b(startNode.body);
    rev.id = b.exguid();
    rev.parent = b.exguid();
    if (startNode.id == ndRevisionStart4) b.u64();  // creation time
    out.role = b.u32();
    if (startNode.id == ndRevisionStart7) {
        b.u16();  // default content storage
        out.ctx = b.exguid();
    }
    const IdTable* previous = nullptr;
    rev.idMap = std::make_shared<const IdTable>();
    if (!rev.parent.isNil()) {
        auto dep = revs.find(rev.parent);
        if (dep == revs.end()) return makeError("onenote: revision depends on a missing revision");
        rev.idMap = dep->second.idMap;
        previous = rev.idMap.get();
    }

    std::shared_ptr<const IdTable> current;
    std::size_t i = pos + 1;
    while (i < nodes.size()) {
        const FileNode& n = nodes[i];
        if (n.id == ndRevisionEnd) {
            out.next = i + 1;
            return out;
        }
        Reader r(n.body);
        switch (n.id) {
            case ndIdTableStart:
            case ndIdTableStart2: {
                auto table = TRY(readIDTable(nodes, i + 1, previous));
                current = table.table;
                auto merged = std::make_shared<IdTable>(*rev.idMap);
                TRY(spend(merged->entries.size() + current->entries.size()));
                for (const auto& [index, guid] : current->entries)
                    merged->entries.insert_or_assign(index, guid);
                rev.idMap = std::move(merged);
                auto next = TRY(declarations(nodes, table.next, current, rev, revs, files));
                i = next;
                continue;
            }
            case ndRootRef2: {
                CompactID oid = CompactID::fromWord(r.u32());
                std::uint32_t role = r.u32();
                if (current)
                    if (auto id = current->resolve(0, oid)) rev.roots.insert_or_assign(role, *id);
                break;
            }
            case ndRootRef3: {
                ExGuid id = r.exguid();
                rev.roots.insert_or_assign(r.u32(), id);
                break;
            }
            case ndObjectGroupListRef:
                TRY(objectGroup(n.list, rev.objects, files));
                break;
            case ndObjectGroupStart: {
                std::size_t end = i;
                while (end < nodes.size() && nodes[end].id != ndObjectGroupEnd) ++end;
                TRY(objectGroup(NodeSpan(nodes).subspan(i, end - i), rev.objects, files));
                i = end + 1;
                continue;
            }
            default:
                break;
        }
        ++i;
    }
    out.next = nodes.size();
    return out;
}

Result<std::size_t> DesktopParser::declarations(const NodeList& nodes, std::size_t i,
                                                const std::shared_ptr<const IdTable>& table, Revision& rev,
                                                const RevisionMap& revs, const FileDataTable& files) {
    for (; i < nodes.size(); ++i) {
        const FileNode& n = nodes[i];
        if (n.id == ndSignatureGroup || n.id == ndDependencyOverrides) continue;
        if (n.id == ndRevisionWithRefCount || n.id == ndRevisionWithRefCount2) {
            TRY(reviseObject(n, table, rev, revs));
            continue;
        }
        auto d = TRY(declaration(n, table, files));
        if (!d.isDeclaration) break;
        keep(d, *table, rev.objects);
    }
    return i;
}

Status DesktopParser::reviseObject(const FileNode& node, const std::shared_ptr<const IdTable>& table,
                                   Revision& rev, const RevisionMap& revs) {
    auto props = TRY(propSet(node));
    Reader r(node.body);
    auto id = table->resolve(0, CompactID::fromWord(r.u32()));
    if (!id) return {};
    const Object* found = nullptr;
    if (auto it = rev.objects.find(*id); it != rev.objects.end()) found = &it->second;
    ExGuid parent = rev.parent;
    for (std::size_t steps = 0; !found && !parent.isNil() && steps < maxChain; ++steps) {
        TRY(spend(1));
        auto dep = revs.find(parent);
        if (dep == revs.end()) break;
        if (auto it = dep->second.objects.find(*id); it != dep->second.objects.end()) found = &it->second;
        parent = dep->second.parent;
    }
    if (!found) return {};
    Object revised;
    revised.jcid = found->jcid;
    revised.props = std::move(props);
    revised.mapping = table;
    rev.objects.insert_or_assign(*id, std::move(revised));
    return {};
}

Result<TableRead> DesktopParser::readIDTable(NodeSpan nodes, std::size_t i, const IdTable* previous) {
    auto table = std::make_shared<IdTable>();
    auto copy = [&](std::uint32_t from, std::uint32_t to) -> Status {
        if (!previous) return makeError("onenote: global id table refers to a missing entry");
        auto entry = previous->entries.find(from);
        if (entry == previous->entries.end())
            return makeError("onenote: global id table refers to a missing entry");
        TRY(spend(1));
        table->entries.insert_or_assign(to, entry->second);
        return {};
    };
    for (; i < nodes.size(); ++i) {
        Reader r(nodes[i].body);
        switch (nodes[i].id) {
            case ndIdTableEntry: {
                std::uint32_t index = r.u32();
                TRY(spend(1));
                table->entries.insert_or_assign(index, r.guid());
                break;
            }
            case ndIdTableEntry2: {
                std::uint32_t from = r.u32();
                TRY(copy(from, r.u32()));
                break;
            }
            case ndIdTableEntry3: {
                std::uint32_t from = r.u32();
                std::uint32_t count = r.u32();
                std::uint32_t to = r.u32();
                if (count > maxIdCopy) return makeError("onenote: bad global id table range");
                for (std::uint32_t k = 0; k < count; ++k) TRY(copy(from + k, to + k));
                break;
            }
            case ndIdTableEnd:
                return TableRead{table, i + 1};
            default:
                break;
        }
    }
    return TableRead{table, nodes.size()};
}

Status DesktopParser::objectGroup(NodeSpan nodes, ObjectMap& objects, const FileDataTable& files) {
    if (nodes.empty() || nodes[0].id != ndObjectGroupStart)
        return makeError("onenote: object group does not start properly");
    if (nodes.size() < 2 || (nodes[1].id != ndIdTableStart && nodes[1].id != ndIdTableStart2))
        return makeError("onenote: object group has no id table");
    auto table = TRY(readIDTable(nodes, 2, nullptr));
    // Nodes that declare nothing are passed over inside a group.
    for (std::size_t i = table.next; i < nodes.size() && nodes[i].id != ndObjectGroupEnd; ++i) {
        auto d = TRY(declaration(nodes[i], table.table, files));
        if (d.isDeclaration) keep(d, *table.table, objects);
    }
    return {};
}

// A StringInStorageBuffer; a short one reads as empty.
std::string storageString(Reader& r) {
    std::uint32_t units = r.u32();
    if (r.remaining() / 2 < units) {
        r.seek(r.data().size());
        return {};
    }
    return utf16String(r.bytes(2ULL * units));
}

Result<Declared> DesktopParser::declaration(const FileNode& node, const std::shared_ptr<const IdTable>& table,
                                            const FileDataTable& files) {
    Declared d;
    Reader r(node.body);
    switch (node.id) {
        case ndDeclRefCount:
        case ndDeclRefCount2:
        case ndDecl2:
        case ndDecl2Large:
        case ndReadOnlyDecl2:
        case ndReadOnlyDecl2Large: {
            auto props = TRY(propSet(node));
            d.oid = CompactID::fromWord(r.u32());
            std::uint32_t jcid = r.u32();
            bool old = node.id == ndDeclRefCount || node.id == ndDeclRefCount2;
            d.object.jcid = old ? (jcid & 0x3FF) | 0x20000 : jcid;
            d.object.props = std::move(props);
            break;
        }
        case ndFileDataDecl:
        case ndFileDataDeclLarge: {
            d.oid = CompactID::fromWord(r.u32());
            d.object.jcid = r.u32();
            if (node.id == ndFileDataDecl)
                r.u8();
            else
                r.u32();
            std::string reference = storageString(r);
            d.object.fileExt = storageString(r);
            constexpr std::string_view prefix = "<ifndf>";
            if (reference.starts_with(prefix)) {
                auto guid = parseGuid(std::string_view(reference).substr(prefix.size()));
                if (guid)
                    if (auto it = files.find(*guid); it != files.end()) d.object.fileData = it->second;
            }
            break;
        }
        default:
            return d;
    }
    d.isDeclaration = true;
    d.object.mapping = table;
    return d;
}

Result<std::shared_ptr<const ObjectPropSet>> DesktopParser::propSet(const FileNode& node) {
    auto bytes = TRY(slice(file_, node.ref));
    TRY(spend(bytes.size()));
    Reader r(bytes);
    auto set = props_.parse(r);
    if (!r.ok()) return makeError(r.error());
    return set;
}

}  // namespace

std::optional<ExGuid> IdTable::resolve(std::size_t, CompactID id) const {
    auto it = entries.find(id.guidIndex);
    if (it == entries.end()) return std::nullopt;
    return ExGuid{it->second, id.n};
}

std::optional<CellID> IdTable::objectSpace(std::size_t i, CompactID id) const {
    auto e = resolve(i, id);
    if (!e) return std::nullopt;
    return CellID{*e, {}};
}

Result<Store> parseDesktop(Span data, std::shared_ptr<Memory> blocks) {
    return DesktopParser(data, std::move(blocks)).parse();
}

}  // namespace onenote
