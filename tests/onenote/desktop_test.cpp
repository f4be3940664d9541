#include "onenote/desktop.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "file_writer.h"

namespace onenote {
namespace {

using testfile::Bytes;
using testfile::FileWriter;
using testfile::guid;
using testfile::Node;
using testfile::put32;
using testfile::put64;
using testfile::putExGuid;
using testfile::putGuid;
using testfile::Ref;

const ExGuid spaceID{guid(0x51), 1};
const Guid objGuid = guid(0x61);

Node withExGuid(std::uint32_t id, const ExGuid& e, std::vector<std::uint32_t> more = {}) {
    Node n{id, 0, {}, {}};
    putExGuid(n.body, e);
    for (auto v : more) put32(n.body, v);
    return n;
}

ExGuid rid(std::uint32_t n) {
    return ExGuid{guid(0xEE), n};
}

Node revStart(std::uint32_t r, std::uint32_t dep, std::uint32_t role) {
    Node n{0x01E, 0, {}, {}};
    putExGuid(n.body, rid(r));
    putExGuid(n.body, dep ? rid(dep) : ExGuid{});
    put32(n.body, role);
    return n;
}

const Node revEnd{0x01C, 0, {}, {}};

// A global id table mapping index 0 to objGuid, as its nodes.
std::vector<Node> table(std::vector<Node> extra = {}) {
    std::vector<Node> out{Node{0x021, 0, {}, {}}};
    Node entry{0x024, 0, {}, {}};
    put32(entry.body, 0);
    putGuid(entry.body, objGuid);
    out.push_back(entry);
    out.insert(out.end(), extra.begin(), extra.end());
    out.push_back(Node{0x028, 0, {}, {}});
    return out;
}

// A declaration of object N = n (index 0 of the table) with a property set holding u32 key 1.
Node decl(FileWriter& w, std::uint32_t n, std::uint32_t jcid, std::uint32_t value, std::uint32_t id = 0x0A4) {
    testfile::GuidTable t;
    Node d{id, 1, w.add(testfile::PropWriter().u32(1, value).build(t)), {}};
    put32(d.body, n);
    put32(d.body, jcid);
    return d;
}

std::vector<Node> concat(std::initializer_list<std::vector<Node>> parts) {
    std::vector<Node> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A file whose one object space has the given revision manifest list (after its start node).
Bytes fileWith(const std::function<std::vector<Node>(FileWriter&)>& revisions,
               const std::function<void(FileWriter&, std::vector<Node>&)>& rootExtra = {}) {
    FileWriter w;
    std::vector<Node> list{withExGuid(0x014, spaceID)};
    auto rest = revisions(w);
    list.insert(list.end(), rest.begin(), rest.end());
    Ref manifest = w.list({Node{0x010, 2, w.list(list), {}}});
    Node space = withExGuid(0x008, spaceID);
    space.base = 2;
    space.ref = manifest;
    std::vector<Node> root{withExGuid(0x004, spaceID), space};
    if (rootExtra) rootExtra(w, root);
    Ref rootRef = w.list(root);
    w.header(known().sectionFileType, w.log({}), rootRef);
    return w.data;
}

Bytes oneRevision(std::vector<Node> inside) {
    return fileWith([&](FileWriter&) { return concat({{revStart(1, 0, 1)}, inside, {revEnd}}); });
}

// Parses a file whose bytes live on to the end of the test program, as a Store refers to them.
Result<Store> parsed(Bytes file) {
    static std::deque<Bytes> kept;
    kept.push_back(std::move(file));
    return ParseStore(kept.back());
}

const Space& onlySpace(const Store& s) {
    return s.spaces.at(CellID{spaceID, {}});
}

std::uint32_t valueOf(const Store& s, std::uint32_t n) {
    const Object* o = onlySpace(s).find(ExGuid{objGuid, n});
    return o ? o->u32(1).value_or(0) : 0;
}

TEST(ParseStore, ReadsAMinimalFile) {
    auto s = parsed(oneRevision({}));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_TRUE(s->isSection());
    EXPECT_FALSE(s->isToc());
    EXPECT_EQ(s->root, (CellID{spaceID, {}}));
    EXPECT_EQ(s->spaces.size(), 1u);
}

struct ErrorCase {
    const char* name;
    std::function<Bytes()> build;
    std::string want;
};

Bytes patched(Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

// A file whose root list has a node of FileNodeID 0x008 that claims a size of 3.
Bytes badNodeSize() {
    FileWriter w;
    Ref root = w.list({withExGuid(0x004, spaceID)});
    w.header(known().sectionFileType, w.log({}), root);
    return patched(w.data, root.stp + 16, 0x008 | 3 << 10);
}

Bytes sharedFragment() {
    return fileWith(
        [](FileWriter&) {
            return std::vector<Node>{revStart(1, 0, 1), revEnd};
        },
        [](FileWriter& w, std::vector<Node>& root) {
            Ref shared = w.list({});
            root.push_back(Node{0x0B0, 2, shared, {}});
            root.push_back(Node{0x0B0, 2, shared, {}});
        });
}

Bytes nestedLists(int depth) {
    FileWriter w;
    Ref inner = w.list({});
    for (int i = 2; i < depth; ++i) inner = w.list({Node{0x0B0, 2, inner, {}}});
    Ref root = w.list({Node{0x0B0, 2, inner, {}}});
    w.header(known().sectionFileType, w.log({}), root);
    return w.data;
}

Bytes loopingLog() {
    FileWriter w;
    Ref root = w.list({});
    Ref first{w.data.size(), 12};
    Ref second{first.stp + 16, 12};
    w.log({}, second);
    w.log({}, first);
    w.header(known().sectionFileType, first, root);
    return w.data;
}

Bytes fragmentOutOfOrder() {
    FileWriter w;
    Ref root = w.fragment(5, 1, {});
    w.header(known().sectionFileType, w.log({}), root);
    return w.data;
}

std::vector<ErrorCase> errorCases() {
    return {
        {"tiny", [] { return Bytes(63, 0); }, "onenote: file too small"},
        {"foreign", [] { return Bytes(64, 0x5A); }, "onenote: not a OneNote file"},
        {"noRoot",
         [] {
             FileWriter w;
             w.header(known().sectionFileType, w.log({}), {});
             return w.data;
         },
         "onenote: file has no root list"},
        {"rootOutside",
         [] {
             FileWriter w;
             w.header(known().sectionFileType, w.log({}), Ref{5000, 100});
             return w.data;
         },
         "onenote: reference outside the file (5000+100)"},
        {"logLoops", loopingLog, "onenote: transaction log loops"},
        {"outOfOrder", fragmentOutOfOrder, "onenote: file node list fragments out of order"},
        {"badNode", badNodeSize, "onenote: bad file node (id 0x8, size 3)"},
        {"sharedFragment", sharedFragment, "onenote: file node list fragment used twice"},
        {"nested33", [] { return nestedLists(33); }, "onenote: file node lists nested too deeply"},
        {"smallFragment",
         [] {
             FileWriter w;
             w.header(known().sectionFileType, w.log({}), w.add(Bytes(35, 0)));
             return w.data;
         },
         "onenote: file node list fragment too small"},
        {"badHeader",
         [] {
             FileWriter w;
             Ref root = w.list({});
             w.header(known().sectionFileType, w.log({}), root);
             return patched(w.data, root.stp, 0);
         },
         "onenote: bad file node list header"},
        {"badFooter",
         [] {
             FileWriter w;
             Ref root = w.list({});
             w.header(known().sectionFileType, w.log({}), root);
             return patched(w.data, root.stp + root.cb - 8, 0);
         },
         "onenote: bad file node list footer"},
        {"rootMissing",
         [] {
             FileWriter w;
             Ref root = w.list({withExGuid(0x004, spaceID)});
             w.header(known().sectionFileType, w.log({}), root);
             return w.data;
         },
         "onenote: root object space is missing"},
        {"noRevisions",
         [] {
             FileWriter w;
             Node space = withExGuid(0x008, spaceID);
             space.base = 2;
             space.ref = w.list({});
             Ref root = w.list({withExGuid(0x004, spaceID), space});
             w.header(known().sectionFileType, w.log({}), root);
             return w.data;
         },
         "onenote: object space without revisions"},
        {"badRevisionList",
         [] {
             FileWriter w;
             Ref manifest = w.list({Node{0x010, 2, w.list({revStart(1, 0, 1)}), {}}});
             Node space = withExGuid(0x008, spaceID);
             space.base = 2;
             space.ref = manifest;
             Ref root = w.list({withExGuid(0x004, spaceID), space});
             w.header(known().sectionFileType, w.log({}), root);
             return w.data;
         },
         "onenote: revision list does not start properly"},
        {"noActive",
         [] { return fileWith([](FileWriter&) {
                  return std::vector<Node>{revStart(1, 0, 2), revEnd};
              }); },
         "onenote: no active revision"},
        {"dependsOnLater",
         [] {
             return fileWith([](FileWriter&) {
                 return std::vector<Node>{revStart(1, 2, 1), revEnd, revStart(2, 0, 2), revEnd};
             });
         },
         "onenote: revision depends on a missing revision"},
        {"copyWithoutPrevious",
         [] {
             Node copy{0x025, 0, {}, {}};
             put32(copy.body, 0);
             put32(copy.body, 1);
             return oneRevision(table({copy}));
         },
         "onenote: global id table refers to a missing entry"},
        {"copyRangeTooLarge",
         [] {
             Node copy{0x026, 0, {}, {}};
             put32(copy.body, 0);
             put32(copy.body, 0x1000001);
             put32(copy.body, 1);
             return oneRevision(table({copy}));
         },
         "onenote: bad global id table range"},
        {"groupBadStart",
         [] {
             return fileWith([](FileWriter& w) {
                 return std::vector<Node>{revStart(1, 0, 1), Node{0x0B0, 2, w.list({revEnd}), {}}, revEnd};
             });
         },
         "onenote: object group does not start properly"},
        {"groupNoTable",
         [] {
             return fileWith([](FileWriter& w) {
                 Ref group = w.list({Node{0x0B4, 0, {}, {}}, Node{0x0B8, 0, {}, {}}});
                 return std::vector<Node>{revStart(1, 0, 1), Node{0x0B0, 2, group, {}}, revEnd};
             });
         },
         "onenote: object group has no id table"},
    };
}

TEST(ParseStore, Errors) {
    for (const ErrorCase& c : errorCases()) {
        Bytes b = c.build();
        auto s = ParseStore(b);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error().message, c.want) << c.name;
    }
}

TEST(ParseStore, ListsNestedThirtyTwoDeepAreRead) {
    auto s = parsed(nestedLists(32));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "onenote: root object space is missing");
}

// A root list of two spaces, then a root naming the first and one naming the second; with a
// committed count of 3 only the first root node counts.
Bytes committedRoots(bool commit, bool split) {
    FileWriter w;
    ExGuid other{guid(0x52), 1};
    std::vector<Node> root;
    for (const ExGuid& id : {spaceID, other}) {
        Ref rev = w.list({withExGuid(0x014, id), revStart(1, 0, 1), revEnd});
        Node space = withExGuid(0x008, id);
        space.base = 2;
        space.ref = w.list({Node{0x010, 2, rev, {}}});
        root.push_back(space);
    }
    root.push_back(withExGuid(0x004, spaceID));
    std::uint32_t listID = w.newListID();
    Ref rootRef;
    if (split) {
        Ref second = w.fragment(listID, 1, {withExGuid(0x004, other)});
        rootRef = w.fragment(listID, 0, root, second);
    } else {
        root.push_back(withExGuid(0x004, other));
        rootRef = w.fragment(listID, 0, root);
    }
    w.header(known().sectionFileType,
             w.log(commit ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{listID, 3}, {1, 1}}
                          : std::vector<std::pair<std::uint32_t, std::uint32_t>>{}),
             rootRef);
    return w.data;
}

TEST(ParseStore, TransactionLogLimitsTheNodesOfAList) {
    for (bool split : {false, true}) {
        auto committed = parsed(committedRoots(true, split));
        ASSERT_TRUE(committed) << committed.error().message;
        EXPECT_EQ(committed->root.a, spaceID) << split;
        auto free = parsed(committedRoots(false, split));
        ASSERT_TRUE(free) << free.error().message;
        EXPECT_NE(free->root.a, spaceID) << split;
    }
}

TEST(ParseStore, ActiveRevision) {
    // Role 2 made active by a later role declaration.
    auto declared = parsed(fileWith([](FileWriter& w) {
        return concat({{revStart(1, 0, 2)},
                       table(),
                       {decl(w, 1, 0x60001, 11), revEnd, withExGuid(0x05C, rid(1), {1})}});
    }));
    ASSERT_TRUE(declared) << declared.error().message;
    EXPECT_EQ(valueOf(*declared, 1), 11u);
    // Of two role-1 revisions the later one is active.
    auto later = parsed(fileWith([](FileWriter& w) {
        return concat({{revStart(1, 0, 1)},
                       table(),
                       {decl(w, 1, 0x60001, 11), revEnd, revStart(2, 0, 1)},
                       table(),
                       {decl(w, 1, 0x60001, 22), revEnd}});
    }));
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(valueOf(*later, 1), 22u);
}

TEST(ParseStore, RevisionsBuildOnTheirDependency) {
    auto s = parsed(fileWith([](FileWriter& w) {
        testfile::GuidTable t;
        Node revise{0x041, 1, w.add(testfile::PropWriter().u32(1, 99).build(t)), {}};
        put32(revise.body, 1);
        Node copy{0x026, 0, {}, {}};  // the dependency's entry 0 copied to 0
        put32(copy.body, 0);
        put32(copy.body, 1);
        put32(copy.body, 0);
        Node base1 = withExGuid(0x05A, ExGuid{objGuid, 1}, {7});
        Node base2 = withExGuid(0x05A, ExGuid{objGuid, 2}, {8});
        Node active = withExGuid(0x05A, ExGuid{objGuid, 3}, {8});
        return concat({{revStart(1, 0, 2)},
                       table(),
                       {decl(w, 1, 0x60005, 11), decl(w, 2, 0x60005, 22), base1, base2, revEnd,
                        revStart(2, 1, 1), Node{0x021, 0, {}, {}}, copy, Node{0x028, 0, {}, {}}, revise,
                        decl(w, 3, 0x60006, 33), active, decl(w, 4, 0x60006, 44), revEnd}});
    }));
    ASSERT_TRUE(s) << s.error().message;
    const Space& space = onlySpace(*s);
    const Object* revised = space.find(ExGuid{objGuid, 1});
    ASSERT_NE(revised, nullptr);
    EXPECT_EQ(revised->jcid, 0x60005u);
    EXPECT_EQ(revised->u32(1).value_or(0), 99u);
    EXPECT_EQ(valueOf(*s, 2), 22u);
    EXPECT_EQ(valueOf(*s, 3), 33u);
    EXPECT_EQ(space.find(ExGuid{objGuid, 4}), nullptr);  // after a root reference: not a declaration
    EXPECT_EQ(space.roots.at(7), (ExGuid{objGuid, 1}));
    EXPECT_EQ(space.roots.at(8), (ExGuid{objGuid, 3}));
    EXPECT_EQ(space.objects.size(), 3u);
}

Node fileDataDecl(std::uint32_t n, const std::string& ref, const std::string& ext) {
    Node d{0x072, 0, {}, {}};
    put32(d.body, n);
    put32(d.body, 0x60035);
    d.body.push_back(1);
    for (const std::string& text : {ref, ext}) {
        put32(d.body, static_cast<std::uint32_t>(text.size()));
        Bytes u = testfile::utf16(text);
        d.body.insert(d.body.end(), u.begin(), u.end());
    }
    return d;
}

// A file data store holding "DATA" under guid(0x71), and a damaged object under guid(0x72).
void fileStore(FileWriter& w, std::vector<Node>& root) {
    std::vector<Node> store;
    for (std::uint8_t g : {0x71, 0x72}) {
        Bytes obj;
        putGuid(obj, g == 0x71 ? known().fileDataHeader : guid(0x99));
        put64(obj, 4);
        obj.resize(obj.size() + 12, 0);
        for (char c : std::string("DATA")) obj.push_back(static_cast<std::uint8_t>(c));
        obj.resize(obj.size() + 20, 0);
        Node n{0x094, 1, w.add(obj), {}};
        putGuid(n.body, guid(g));
        store.push_back(n);
    }
    root.push_back(Node{0x090, 2, w.list(store), {}});
}

TEST(ParseStore, Declarations) {
    auto s = parsed(fileWith(
        [](FileWriter& w) {
            return concat(
                {{revStart(1, 0, 1)},
                 table(),
                 {decl(w, 5 << 8 | 1, 0x60001, 11),  // table index 5 is unknown
                  decl(w, 2, 0x123456, 22, 0x02D), fileDataDecl(3, "<ifndf>" + guid(0x71).toString(), ".PNG"),
                  fileDataDecl(4, "<ifndf>" + guid(0x72).toString(), ".bin"),
                  fileDataDecl(5, "<file>other.bin", ".bin"), revEnd}});
        },
        fileStore));
    ASSERT_TRUE(s) << s.error().message;
    const Space& space = onlySpace(*s);
    EXPECT_EQ(space.find(ExGuid{objGuid, 1}), nullptr);
    ASSERT_NE(space.find(ExGuid{objGuid, 2}), nullptr);
    EXPECT_EQ(space.find(ExGuid{objGuid, 2})->jcid, 0x20056u);
    const Object* data = space.find(ExGuid{objGuid, 3});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data->fileData.begin(), data->fileData.end()), "DATA");
    EXPECT_EQ(data->fileExt, ".PNG");
    EXPECT_FALSE(data->props);
    for (std::uint32_t n : {4u, 5u}) {
        ASSERT_NE(space.find(ExGuid{objGuid, n}), nullptr);
        EXPECT_TRUE(space.find(ExGuid{objGuid, n})->fileData.empty());
    }
}

// Each revision copies its dependency's whole table twice over, doubling it: the work grows
// far beyond the file's size and the parse gives up.
TEST(ParseStore, TablesThatDoubleInEveryRevisionAreRefused) {
    auto s = parsed(fileWith([](FileWriter&) {
        std::vector<Node> nodes = concat({{revStart(1, 0, 1)}, table(), {revEnd}});
        for (std::uint32_t r = 2; r <= 30; ++r) {
            std::uint32_t half = 1u << (r - 2);
            nodes.push_back(revStart(r, r - 1, 1));
            nodes.push_back(Node{0x021, 0, {}, {}});
            for (std::uint32_t to : {0u, half}) {
                Node copy{0x026, 0, {}, {}};
                put32(copy.body, 0);
                put32(copy.body, half);
                put32(copy.body, to);
                nodes.push_back(copy);
            }
            nodes.push_back(Node{0x028, 0, {}, {}});
            nodes.push_back(revEnd);
        }
        return nodes;
    }));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "onenote: file is too complex to read");
}

// The header of a desktop file may hand its content on to the OneDrive form.
TEST(ParseStore, ChoosesTheForm) {
    // Both forms reach the OneDrive reader, which refuses the non-zero reserved word.
    Bytes direct(64, 0);
    Guid format = known().fsshttpbFormat;
    std::copy(format.b.begin(), format.b.end(), direct.begin() + 48);
    put32(direct, 1);
    auto s = ParseStore(direct);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "onenote: malformed OneDrive file");

    FileWriter w;
    w.header(known().sectionFileType, Ref{1024, 8}, {});
    w.data.resize(1032 + 48);
    putGuid(w.data, format);
    put32(w.data, 1);
    auto packaged = ParseStore(w.data);
    ASSERT_FALSE(packaged);
    EXPECT_EQ(packaged.error().message, "onenote: malformed OneDrive file");
}

}  // namespace
}  // namespace onenote
