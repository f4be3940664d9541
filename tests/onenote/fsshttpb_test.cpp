// The OneDrive (FSSHTTPB) form: real files read like desktop ones, stream object and data
// element errors, and how packages resolve into object spaces.
#include "onenote/fsshttpb.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "damage.h"
#include "fss_writer.h"
#include "onenote/fsshttpb_types.h"
#include "onenote/model.h"
#include "samples.h"

namespace onenote {
namespace {

namespace fs = std::filesystem;
using namespace testfile;

const fs::path fixtures = fs::path(SKEIN_FIXTURES_DIR) / "onenote";

// The real files in the OneDrive form.
std::vector<fs::path> oneDriveFiles() {
    std::vector<fs::path> out{fixtures / "desktop" / "testOneNote2007OrEarlier.one"};
    for (const char* dir : {"onedrive", "notebook"})
        for (const auto& e : fs::recursive_directory_iterator(fixtures / dir))
            if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class RealFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(present(fixtures / "onedrive")); }
};

TEST_F(RealFiles, SectionsReadLikeDesktopOnes) {
    struct Case {
        std::string file;
        std::vector<std::string> titles;
        std::vector<std::string> firstLines;  // of each page's first text block
    } cases[] = {
        {"onedrive/testOneNoteFromOffice365.one",
         {"Section1Page1", "Section1Page2"},
         {"Section1Page1Content", "Section1Page2Content"}},
        {"onedrive/testOneNoteEmbeddedImage.one", {"Page"}, {"Image below"}},
        {"notebook/New Section Group/New Section 1.one", {"Test Page 2"}, {"Test 1"}},
    };
    for (const Case& c : cases) {
        Bytes bytes = readSample(fixtures / c.file);
        auto store = ParseStore(bytes);
        ASSERT_TRUE(store) << c.file << ": " << store.error().message;
        EXPECT_TRUE(store->isSection());
        auto section = ParseSection(*store, fs::path(c.file).filename().string());
        ASSERT_TRUE(section) << c.file << ": " << section.error().message;
        EXPECT_EQ(section->name, fs::path(c.file).stem().string());
        EXPECT_TRUE(section->warnings.empty());
        ASSERT_EQ(section->pages.size(), c.titles.size()) << c.file;
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(section->pages[i].title, c.titles[i]);
            ASSERT_FALSE(section->pages[i].texts.empty());
            EXPECT_EQ(section->pages[i].texts[0].lines[0], c.firstLines[i]);
        }
    }
}

TEST_F(RealFiles, PicturesAndAttachments) {
    Bytes image = readSample(fixtures / "onedrive" / "testOneNoteEmbeddedImage.one");
    auto store = ParseStore(image);
    ASSERT_TRUE(store) << store.error().message;
    auto section = ParseSection(*store, "x.one");
    ASSERT_TRUE(section) << section.error().message;
    const Page& page = section->pages.at(0);
    // The picture stands between the outline's two paragraphs: the second starts below it.
    ASSERT_EQ(page.texts.size(), 2u);
    EXPECT_EQ(page.texts[0].lines, (std::vector<std::string>{"Image below"}));
    EXPECT_EQ(page.texts[1].lines, (std::vector<std::string>{"Image above"}));
    ASSERT_EQ(page.images.size(), 1u);
    EXPECT_EQ(page.images[0].ext, ".png");
    EXPECT_GE(page.texts[1].y, page.images[0].y + page.images[0].h);

    // A desktop-named file in the OneDrive form, with a picture and an attached document.
    Bytes old = readSample(fixtures / "desktop" / "testOneNote2007OrEarlier.one");
    store = ParseStore(old);
    ASSERT_TRUE(store) << store.error().message;
    section = ParseSection(*store, "x.one");
    ASSERT_TRUE(section) << section.error().message;
    ASSERT_EQ(section->pages.size(), 1u);
    const Page& p = section->pages[0];
    EXPECT_EQ(p.title.rfind("One note is the application.", 0), 0u) << p.title;
    EXPECT_EQ(p.texts.size(), 7u);  // six outlines, one split by the attached file between its paragraphs
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].ext, ".png");
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].name, "CHEMICALS JOB SHADOWING NOTES.docx");
    EXPECT_EQ(p.files[0].data[0], 'P');  // a .docx is a zip archive
}

// Any input ends in a store (and then a section or an error) or an error of the reader.
void expectClean(const Bytes& data, const std::string& what) {
    auto store = ParseStore(data);
    if (!store) {
        EXPECT_EQ(store.error().message.rfind("onenote: ", 0), 0u) << what << ": " << store.error().message;
        return;
    }
    auto section = ParseSection(*store, "x.one");
    if (!section) {
        EXPECT_EQ(section.error().message.rfind("onenote: ", 0), 0u)
            << what << ": " << section.error().message;
    }
}

TEST_F(RealFiles, DamagedCopies) {
    for (const fs::path& file : oneDriveFiles()) {
        Bytes full = readSample(file);
        auto check = [&](const Bytes& d, const std::string& how) {
            expectClean(d, file.string() + " " + how);
        };
        forEachCut(full, check);
        forEachFlip(full, 99, 60, check);
    }
}

const CellID rootCell{ExGuid{guid(0x20), 1}, ExGuid{guid(0x21), 1}};
const ExGuid indexID{guid(0x10), 1};
constexpr std::uint32_t pNumber = 0x14001C01;
constexpr std::uint32_t pChildren = 0x24001C20;
constexpr std::uint32_t pSpaces = 0x2C001D63;

// A package built space by space; revision manifests are named by their revision IDs.
struct Pkg {
    FssWriter w;
    std::vector<std::pair<CellID, ExGuid>> cells;
    std::uint8_t next = 0x50;

    ExGuid fresh() { return ExGuid{guid(next++), 1}; }
    ExGuid revision(const std::vector<FssObject>& objects, const std::map<std::uint32_t, ExGuid>& roots,
                    const ExGuid& base = {}) {
        ExGuid group = fresh(), rev = fresh();
        w.objectGroup(group, objects);
        w.revisionManifest(rev, rev, base, roots, {group});
        return rev;
    }
    void space(const CellID& cell, const ExGuid& current) {
        ExGuid m = fresh();
        cells.push_back({cell, m});
        w.cellManifest(m, current);
    }
    Bytes build(const Guid& schema = known().sectionSchema, bool dataRoot = true) {
        w.storageIndex(indexID, cells, {});
        std::vector<std::pair<ExGuid, CellID>> roots;
        if (dataRoot) roots.push_back({known().dataRoot, rootCell});
        w.storageManifest(fresh(), schema, roots);
        return w.build(indexID);
    }
};

FssObject numbered(const ExGuid& id, std::uint32_t n, const ExGuid& spaceB = {}) {
    return fssObject(id, 0x00060007, PropWriter().u32(pNumber, n), spaceB);
}

// A package whose root space holds one object numbered 7.
Bytes simpleFile(Pkg& p, const Guid& schema = known().sectionSchema) {
    p.space(rootCell, p.revision({numbered(ExGuid{guid(0x90), 1}, 7)}, {{1, ExGuid{guid(0x90), 1}}}));
    return p.build(schema);
}

const Space& rootSpace(const Store& s) {
    return s.spaces.at(s.root);
}

TEST(Fsshttpb, SchemaDecidesSectionOrTableOfContents) {
    for (bool section : {true, false}) {
        Pkg p;
        Bytes file = simpleFile(p, section ? known().sectionSchema : guid(0x33));
        auto store = ParseStore(file);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_EQ(store->isSection(), section);
        EXPECT_EQ(store->isToc(), !section);
        EXPECT_EQ(store->root, rootCell);
        const Space& s = rootSpace(*store);
        EXPECT_EQ(s.roots.at(1), (ExGuid{guid(0x90), 1}));
        EXPECT_EQ(s.find(ExGuid{guid(0x90), 1})->u32(pNumber), 7u);
        EXPECT_EQ(s.find(ExGuid{guid(0x90), 1})->jcid, 0x00060007u);
    }
}

// Edits of a valid file and the error each gives.
TEST(Fsshttpb, MalformedPackages) {
    Pkg base;
    const Bytes good = simpleFile(base);
    struct Case {
        std::string what;
        std::function<void(Bytes&)> edit;
        std::string message;
    } cases[] = {
        {"format GUID", [](Bytes& b) { b[48] ^= 1; }, "onenote: unknown file format"},
        {"reserved word", [](Bytes& b) { b[64] = 1; }, "onenote: malformed OneDrive file"},
        {"cut inside", [](Bytes& b) { b.resize(b.size() / 2); }, "onenote: unexpected end of data"},
        {"package end", [](Bytes& b) { b.resize(b.size() - 2), putEnd16(b, 0x15); },
         "onenote: expected end of stream object 0x7a"},
        {"an end where a start belongs", [](Bytes& b) { b[68] = 0x55; }, "onenote: bad stream object header"},
        {"wrong start type", [](Bytes& b) { b[68 + 4 + 21 + 16] = 0x16 << 3; },
         "onenote: expected stream object 0x15, got 0x16"},
        {"package reserved byte", [](Bytes& b) { b[68 + 4 + 21 + 16 + 2] = 1; },
         "onenote: malformed OneDrive file"},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        c.edit(file);
        auto store = parseFSSHTTPB(file);
        ASSERT_FALSE(store) << c.what;
        EXPECT_EQ(store.error().message, c.message) << c.what;
    }
}

TEST(Fsshttpb, DataElementErrors) {
    struct Case {
        std::string what;
        std::uint64_t type;
        Bytes content;
        std::string message;
    } cases[] = {
        {"unknown type", 7, {}, "onenote: unknown data element type 0x7"},
        {"missing end", 3,
         [] {
             Bytes c;
             putStart16(c, stCellCurrentRevision);
             putFssExGuid(c, {});
             return c;
         }(),
         "onenote: expected end of stream object 0x1"},
        {"foreign mapping in a storage index", 1,
         [] {
             Bytes c;
             putStart16(c, stRevisionManifest);
             putEnd8(c, stDataElement);
             return c;
         }(),
         "onenote: malformed OneDrive file"},
        {"bad compact GUID", 3,
         [] {
             Bytes c;
             putStart16(c, stCellCurrentRevision);
             c.push_back(0x01);
             putEnd8(c, stDataElement);
             return c;
         }(),
         "onenote: malformed OneDrive file"},
    };
    for (const Case& c : cases) {
        Pkg p;
        p.w.raw(p.fresh(), c.type, c.content);
        Bytes file = simpleFile(p);
        auto store = ParseStore(file);
        ASSERT_FALSE(store) << c.what;
        EXPECT_EQ(store.error().message, c.message) << c.what;
    }
}

TEST(Fsshttpb, PassesOverWhatItDoesNotUse) {
    Pkg p;
    p.w.longHeaders = true;  // a 32-bit header with a compact length
    // A fragment of some large element, and a second storage manifest that names no data root.
    Bytes fragment;
    putStart32(fragment, stFragment);
    putFssExGuid(fragment, p.fresh());
    putCompact(fragment, 100000);
    putCompact(fragment, 0);
    putCompact(fragment, 5);
    fragment.insert(fragment.end(), {0x01, 0x55, 0x05, 0x75, 0x79});  // end headers as data
    putEnd8(fragment, stDataElement);
    p.w.raw(p.fresh(), 6, fragment);
    // An object with an excluded partition, a group with metadata, a root of a foreign GUID.
    FssObject o = numbered(ExGuid{guid(0x90), 1}, 7);
    o.excluded = true;
    ExGuid group = p.fresh(), rev = p.fresh();
    p.w.objectGroup(group, {o}, true);
    p.w.revisionManifest(rev, rev, {}, {{1, ExGuid{guid(0x90), 1}}}, {group});
    ExGuid foreign = p.fresh();
    p.w.revisionManifest(foreign, foreign, rev, {{2, ExGuid{guid(0x90), 1}}}, {}, guid(0x44));
    p.space(rootCell, foreign);
    Bytes file = p.build();
    p.w.storageManifest(p.fresh(), guid(0x33), {});  // after the first: ignored
    file = p.w.build(indexID);

    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_TRUE(store->isSection());
    const Space& s = rootSpace(*store);
    EXPECT_EQ(s.roots.size(), 1u);
    EXPECT_EQ(s.find(ExGuid{guid(0x90), 1})->u32(pNumber), 7u);
}

TEST(Fsshttpb, ResolutionErrors) {
    const ExGuid obj{guid(0x90), 1};
    // A package whose root revision holds one object group that declares obj; its data part
    // holds an object with empty partitions, or nothing at all.
    const auto oneObjectGroup = [&](Pkg& p, bool objectData) {
        ExGuid group = p.fresh(), rev = p.fresh();
        Bytes c;
        putStart16(c, stGroupDecls);
        putStart16(c, stObjectDecl);
        putFssExGuid(c, obj);
        for (std::uint64_t v : {4, 0, 0, 0}) putCompact(c, v);
        putEnd8(c, stGroupDecls);
        putStart16(c, stGroupData);
        if (objectData) {
            putStart16(c, stObjectData);
            for (int i = 0; i < 3; ++i) putCompact(c, 0);
        }
        putEnd8(c, stGroupData);
        putEnd8(c, stDataElement);
        p.w.raw(group, 5, c);
        p.w.revisionManifest(rev, rev, {}, {}, {group});
        p.space(rootCell, rev);
        return p.build();
    };
    struct Case {
        std::string what;
        std::function<Bytes(Pkg&)> make;
        std::string message;
    } cases[] = {
        {"no data root",
         [](Pkg& p) {
             p.space(rootCell, p.revision({}, {}));
             return p.build(known().sectionSchema, false);
         },
         "onenote: OneDrive file has no data root"},
        {"no storage manifest",
         [](Pkg& p) {
             p.space(rootCell, p.revision({}, {}));
             p.w.storageIndex(indexID, p.cells, {});
             return p.w.build(indexID);
         },
         "onenote: OneDrive file has no storage index"},
        {"root cell without mapping", [](Pkg& p) { return p.build(); }, "onenote: cell mapping not found"},
        {"no revision",
         [](Pkg& p) {
             p.space(rootCell, p.fresh());
             return p.build();
         },
         "onenote: no revision for an object space"},
        {"revision is its own base",
         [](Pkg& p) {
             ExGuid rev = p.fresh();
             p.w.revisionManifest(rev, rev, rev, {}, {});
             p.space(rootCell, rev);
             return p.build();
         },
         "onenote: revisions loop"},
        {"missing base",
         [](Pkg& p) {
             p.space(rootCell, p.revision({}, {}, p.fresh()));
             return p.build();
         },
         "onenote: base revision not found"},
        {"missing group",
         [](Pkg& p) {
             ExGuid rev = p.fresh();
             p.w.revisionManifest(rev, rev, {}, {}, {p.fresh()});
             p.space(rootCell, rev);
             return p.build();
         },
         "onenote: object group not found"},
        {"object without its partition 1", [&](Pkg& p) { return oneObjectGroup(p, true); },
         "onenote: object data is missing"},
        {"declarations without data", [&](Pkg& p) { return oneObjectGroup(p, false); },
         "onenote: object group sizes differ"},
    };
    for (const Case& c : cases) {
        Pkg p;
        Bytes file = c.make(p);
        auto store = ParseStore(file);
        ASSERT_FALSE(store) << c.what;
        EXPECT_EQ(store.error().message, c.message) << c.what;
    }
}

TEST(Fsshttpb, NilCurrentRevisionIsAnEmptySpace) {
    Pkg p;
    p.space(rootCell, ExGuid{});
    Bytes file = p.build();
    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_TRUE(rootSpace(*store).objects.empty());
}

TEST(Fsshttpb, NewerRevisionWins) {
    Pkg p;
    const ExGuid shared{guid(0x90), 1}, old{guid(0x91), 1};
    ExGuid base = p.revision({numbered(shared, 1), numbered(old, 2)}, {{1, old}, {2, old}});
    ExGuid newer = p.revision({numbered(shared, 3)}, {{1, shared}}, base);
    p.space(rootCell, newer);
    Bytes file = p.build();
    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    const Space& s = rootSpace(*store);
    EXPECT_EQ(s.find(shared)->u32(pNumber), 3u);
    EXPECT_EQ(s.find(old)->u32(pNumber), 2u);
    EXPECT_EQ(s.roots.at(1), shared);
    EXPECT_EQ(s.roots.at(2), old);
}

TEST(Fsshttpb, RevisionMappingsNameTheManifests) {
    // The cell manifest names a revision, the storage index maps it to its manifest; the base
    // is found the same way.
    Pkg p;
    const ExGuid o{guid(0x90), 1};
    ExGuid baseRev = p.fresh(), baseElement = p.fresh(), rev = p.fresh(), element = p.fresh();
    ExGuid g1 = p.fresh(), g2 = p.fresh();
    p.w.objectGroup(g1, {numbered(o, 1)});
    p.w.objectGroup(g2, {numbered(ExGuid{guid(0x91), 1}, 2)});
    p.w.revisionManifest(baseElement, baseRev, {}, {{1, o}}, {g1});
    p.w.revisionManifest(element, rev, baseRev, {}, {g2});
    p.space(rootCell, rev);
    p.w.storageIndex(indexID, p.cells, {{rev, element}, {baseRev, baseElement}});
    p.w.storageManifest(p.fresh(), known().sectionSchema, {{known().dataRoot, rootCell}});
    Bytes file = p.w.build(indexID);
    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    const Space& s = rootSpace(*store);
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.roots.at(1), o);
}

TEST(Fsshttpb, ReferencesResolveByPosition) {
    // Three cells: one with the space's context as B (a context reference), two other spaces.
    const ExGuid a{guid(0x90), 1}, b{guid(0x91), 1};
    const CellID page1{ExGuid{guid(0x70), 1}, ExGuid{guid(0x71), 1}};
    const CellID page2{ExGuid{guid(0x72), 1}, ExGuid{guid(0x73), 1}};
    struct Case {
        std::size_t contexts, spaces;
        bool ok;
    } cases[] = {{1, 2, true}, {0, 2, false}, {2, 2, false}, {1, 1, false}};
    for (const Case& c : cases) {
        Pkg p;
        FssObject o = fssObject(a, 1, PropWriter().refs(pChildren, {b, b}));
        o.refs = {b, a};  // the first two OIDs entries stand for these, whatever the CompactIDs say
        o.cells = {CellID{ExGuid{guid(0x74), 1}, rootCell.b}, page1, page2};
        // The reference streams: three OIDs (one more than the object lists), c.spaces OSIDs,
        // c.contexts CtxIDs.
        Bytes props;
        put32(props, 3);
        put32(props, 0x100), put32(props, 0x100), put32(props, 0x300);
        put32(props, static_cast<std::uint32_t>(c.spaces) | 0x40000000u);
        for (std::size_t i = 0; i < c.spaces; ++i) put32(props, 0x200 + static_cast<std::uint32_t>(i));
        put32(props, static_cast<std::uint32_t>(c.contexts));
        for (std::size_t i = 0; i < c.contexts; ++i) put32(props, 0x300);
        put16(props, 2);
        put32(props, (pChildren & 0x3FFFFFF) | 0x09u << 26);
        put32(props, (pSpaces & 0x3FFFFFF) | 0x0Bu << 26);
        put32(props, 3);
        put32(props, static_cast<std::uint32_t>(c.spaces));
        o.props = props;
        p.space(rootCell, p.revision({o, numbered(b, 5)}, {{1, a}}));
        p.space(page1, p.revision({numbered(ExGuid{guid(0x92), 1}, 1)}, {}));
        p.space(page2, p.revision({}, {}));
        Bytes file = p.build();
        auto store = ParseStore(file);
        if (!c.ok) {
            ASSERT_FALSE(store);
            EXPECT_EQ(store.error().message, "onenote: object reference counts differ");
            continue;
        }
        ASSERT_TRUE(store) << store.error().message;
        const Object* obj = rootSpace(*store).find(a);
        // One CompactID stands for two positions, each resolving to its own ExGuid; the extra third
        // position shares its CompactID with the context reference alone, and so resolves to it.
        EXPECT_EQ(obj->refs(pChildren), (std::vector<ExGuid>{b, a, ExGuid{guid(0x74), 1}}));
        EXPECT_EQ(obj->spaceRefs(pSpaces), (std::vector<CellID>{page1, page2}));
        EXPECT_EQ(store->spaces.size(), 3u);
        EXPECT_EQ(store->spaces.at(page1).objects.size(), 1u);
    }
}

TEST(Fsshttpb, SpacesReferringToEachOtherAreReadOnce) {
    const CellID other{ExGuid{guid(0x70), 1}, ExGuid{guid(0x71), 1}};
    Pkg p;
    auto pointingTo = [&](const ExGuid& id, const CellID& cell) {
        FssObject o = fssObject(id, 1, PropWriter().spaceRefs(pSpaces, {cell.a}), cell.b);
        return o;
    };
    p.space(rootCell, p.revision({pointingTo(ExGuid{guid(0x90), 1}, other)}, {}));
    p.space(other, p.revision({pointingTo(ExGuid{guid(0x91), 1}, rootCell)}, {}));
    Bytes file = p.build();
    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ(store->spaces.size(), 2u);
}

TEST(Fsshttpb, BlobsBecomeFileData) {
    Pkg p;
    const ExGuid o{guid(0x90), 1}, blob{guid(0xB0), 1};
    p.w.blob(blob, {'%', 'P', 'D', 'F'});
    FssObject obj = numbered(o, 1);
    obj.blob = blob;
    p.space(rootCell, p.revision({obj}, {{1, o}}));
    Bytes file = p.build();
    auto store = ParseStore(file);
    ASSERT_TRUE(store) << store.error().message;
    Span data = rootSpace(*store).find(o)->fileData;
    EXPECT_EQ(std::string(data.begin(), data.end()), "%PDF");
    EXPECT_GE(data.data(), file.data());  // a view into the input
    EXPECT_LT(data.data(), file.data() + file.size());
}

}  // namespace
}  // namespace onenote
