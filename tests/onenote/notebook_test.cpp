// Import: what kind of upload a file is, how a notebook folder is found and ordered by its
// tables of contents, section groups, the recycle bin, warnings, and the real packages.
#include "onenote/notebook.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "cab_writer.h"
#include "damage.h"
#include "file_writer.h"
#include "samples.h"
#include "section_builder.h"

namespace onenote {
namespace {

namespace fs = std::filesystem;
using namespace testfile;

const fs::path fixtures = fs::path(SKEIN_FIXTURES_DIR) / "onenote";

// A section file with no pages.
Bytes sectionFile() {
    static const Bytes bytes = [] {
        ExGuid space{guid(0x20), 1}, node{guid(0x80), 1};
        SectionFile f;
        f.rootSpace = space;
        f.spaces = {SpaceDef{space, {ObjectDef{node, jcidSectionNode, PropWriter(), {}, {}}}, {{1, node}}}};
        return f.build();
    }();
    return bytes;
}

// A zip archive of stored entries; declared overrides the size an entry claims.
struct ZipEntry {
    ZipEntry(std::string n, Bytes d, std::optional<std::uint32_t> size = std::nullopt)
        : name(std::move(n)), data(std::move(d)), declared(size) {}
    std::string name;
    Bytes data;
    std::optional<std::uint32_t> declared;
};
Bytes zipFile(const std::vector<ZipEntry>& entries) {
    Bytes out, central;
    for (const ZipEntry& e : entries) {
        std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
        std::uint16_t method = e.declared ? 8 : 0;  // a lying size only makes sense compressed
        auto header = [&](Bytes& b, bool inCentral) {
            put32(b, inCentral ? 0x02014b50 : 0x04034b50);
            if (inCentral) put16(b, 20);
            put16(b, 20);
            put16(b, 0);
            put16(b, method);
            put32(b, 0);  // time and date
            put32(b, crc);
            put32(b, size);
            put32(b, e.declared.value_or(size));
            put16(b, static_cast<std::uint16_t>(e.name.size()));
            put16(b, 0);
            if (inCentral) {
                put32(b, 0), put32(b, 0), put16(b, 0);  // comment, disk, attributes
                put32(b, static_cast<std::uint32_t>(out.size()));
            }
            b.insert(b.end(), e.name.begin(), e.name.end());
        };
        header(central, true);
        header(out, false);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> sectionsOf(const Notebook& nb) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const NotebookSection& s : nb.sections) out.push_back({s.name, s.groups});
    return out;
}

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST(Import, NotebookFolderOrderGroupsAndRecycleBin) {
    Bytes zip = zipFile({
        {"Work/A.one", sectionFile()},
        {"Work/B.one", sectionFile()},
        {"Work/Old/C.one", sectionFile()},
        {"Work/Old/Deeper/E.one", sectionFile()},
        {"Work/OneNote_RecycleBin/D.one", sectionFile()},
        {"Work/onenote_recyclebin/F.one", sectionFile()},
        {"Work/Work.onetoc2", tocFile({{"B.one", 1}, {"A.one", 2}})},
        {"Work/readme.txt", {'h', 'i'}},
    });
    auto nb = Import("C:\\Users\\me\\Archive.zip", zip);
    ASSERT_TRUE(nb) << nb.error().message;
    EXPECT_EQ(nb->name, "Archive");
    EXPECT_EQ(sectionsOf(*nb), (Layout{{"B", {}}, {"A", {}}, {"C", {"Old"}}, {"E", {"Old", "Deeper"}}}));
    EXPECT_TRUE(nb->warnings.empty());
}

TEST(Import, TopFolder) {
    struct Case {
        std::string what, uploadName;
        std::vector<ZipEntry> entries;
        std::string name;
        Layout sections;
    } cases[] = {
        {"a section at the top", "Notes.zip", {{"Notes.one", sectionFile()}}, "Notes", {{"Notes", {}}}},
        {"score 1 beats score 2",
         "x.zip",
         {{"X/Y.onetoc2", tocFile({})}, {"X/Z.one", sectionFile()}, {"top.one", sectionFile()}},
         "x",
         {{"top", {}}, {"Z", {"X"}}}},
        {"a parent folder around the notebook",
         "",
         {{"Parent/Work/Work.onetoc2", tocFile({})}, {"Parent/Work/A.one", sectionFile()}},
         "Work",
         {{"A", {}}}},
        {"backslashes",
         " Spaced .zip",
         {{"Work\\G\\A.one", sectionFile()}, {"Work\\B.one", sectionFile()}},
         "Spaced",
         {{"B", {}}, {"A", {"G"}}}},
    };
    for (const Case& c : cases) {
        Bytes zip = zipFile(c.entries);
        auto nb = Import(c.uploadName, zip);
        ASSERT_TRUE(nb) << c.what << ": " << nb.error().message;
        EXPECT_EQ(nb->name, c.name) << c.what;
        EXPECT_EQ(sectionsOf(*nb), c.sections) << c.what;
    }
}

TEST(Import, TableOfContentsOrder) {
    // A listed twice (its last listing counts), a name without a file, escaped characters.
    Bytes toc = tocFile({{"A.one", 5}, {"B.one", 3}, {"A.one", 1}, {"Ghost.one", 0}, {"C^Md^J.one", 4}});
    Bytes zip = zipFile({{"N/N.onetoc2", toc},
                         {"N/C+d,.one", sectionFile()},
                         {"N/A.one", sectionFile()},
                         {"N/B.one", sectionFile()},
                         {"N/Z.one", sectionFile()}});
    auto nb = Import("n.zip", zip);
    ASSERT_TRUE(nb) << nb.error().message;
    EXPECT_EQ(sectionsOf(*nb), (Layout{{"A", {}}, {"B", {}}, {"C+d,", {}}, {"Z", {}}}));

    Bytes broken = toc;
    broken.resize(200);  // a broken table of contents only loses the order
    zip = zipFile({{"N/N.onetoc2", broken}, {"N/B.one", sectionFile()}, {"N/A.one", sectionFile()}});
    nb = Import("n.zip", zip);
    ASSERT_TRUE(nb) << nb.error().message;
    EXPECT_EQ(sectionsOf(*nb), (Layout{{"A", {}}, {"B", {}}}));
    EXPECT_TRUE(nb->warnings.empty());
}

TEST(Import, DamagedSectionsBecomeWarnings) {
    Bytes bad = sectionFile();
    bad.resize(bad.size() / 2);
    Bytes zip = zipFile({{"Bad.one", bad}, {"Good.one", sectionFile()}, {"T.onetoc2", tocFile({})}});
    auto nb = Import("n.zip", zip);
    ASSERT_TRUE(nb) << nb.error().message;
    EXPECT_EQ(sectionsOf(*nb), (Layout{{"Good", {}}}));
    auto expected = ParseStore(bad);
    ASSERT_FALSE(expected);
    EXPECT_EQ(nb->warnings, std::vector<std::string>{"Section \u201CBad\u201D could not be read (" +
                                                     expected.error().message + ")"});
}

TEST(Import, Refusals) {
    Bytes toc = tocFile({{"A.one", 1}});
    Bytes fifty(50, 'x');
    Bytes badSection = sectionFile();
    badSection.resize(300);
    std::string tocOnly =
        "this is only the notebook's table of contents (.onetoc2) \u2014 export the notebook as a .onepkg, "
        "or zip its "
        "whole folder";
    struct Case {
        std::string what, name;
        Bytes data;
        std::string message;
    } cases[] = {
        {"a table of contents alone", "Notes.onetoc2", toc, tocOnly},
        {"a table of contents under another name", "upload.bin", toc, tocOnly},
        {"small and unnamed", "x.bin", fifty, "onenote: unknown file type"},
        {"small section", "x.one", fifty, "onenote: file too small"},
        {"a cabinet that is cut", "n.onepkg", {'M', 'S', 'C', 'F', 0}, "onenote: unexpected end of data"},
        {"no OneNote files", "n.zip", zipFile({{"a.txt", {'a'}}}),
         "no OneNote sections were found in the file"},
        {"no readable section", "n.zip", zipFile({{"A.one", badSection}, {"A.onetoc2", toc}}),
         "no sections could be read from the notebook"},
        {"sizes over 4 GiB", "n.zip", zipFile({{"A.one", Bytes(10)}, {"B.one", Bytes(10), 0xFFFFFFF8u}}),
         "onenote: the zip file is too large"},
    };
    for (const Case& c : cases) {
        auto nb = Import(c.name, c.data);
        ASSERT_FALSE(nb) << c.what;
        EXPECT_EQ(nb.error().message, c.message) << c.what;
    }
    Bytes notZip = {'P', 'K', 3, 4, 1, 2, 3};
    auto nb = Import("n.zip", notZip);
    ASSERT_FALSE(nb);
    EXPECT_EQ(nb.error().message.rfind("onenote: ", 0), 0u) << nb.error().message;
}

TEST(TOCEntries, RepeatedChildrenCostTheirSizeOnly) {
    // Every level lists the next unnamed object 50 times, 15 levels deep: walked naively this
    // would be 50^15 visits.
    ExGuid space{guid(0x20), 1};
    SpaceDef s{space, {}, {{1, ExGuid{guid(0x80), 1}}}};
    for (std::uint32_t level = 1; level <= 15; ++level) {
        std::vector<ExGuid> children(50, ExGuid{guid(0x80), level + 1});
        s.objects.push_back(
            ObjectDef{ExGuid{guid(0x80), level}, 1, PropWriter().refs(pTocChildren, children), {}, {}});
    }
    s.objects.push_back(
        ObjectDef{ExGuid{guid(0x80), 16},
                  1,
                  PropWriter().refs(pTocChildren, {ExGuid{guid(0x81), 1}, ExGuid{guid(0x81), 2}}),
                  {},
                  {}});
    s.objects.push_back(
        ObjectDef{ExGuid{guid(0x81), 1}, 1, PropWriter().text(pFolderChildFilename, "Deep.one"), {}, {}});
    s.objects.push_back(
        ObjectDef{ExGuid{guid(0x81), 2}, 1, PropWriter().text(pFolderChildFilename, "Lower.one"), {}, {}});
    SectionFile f;
    f.fileType = known().tocFileType;
    f.rootSpace = space;
    f.spaces = {s};
    Bytes bytes = f.build();
    auto store = ParseStore(bytes);
    ASSERT_TRUE(store) << store.error().message;
    // The leaves sit at level 16, the deepest that is read.
    EXPECT_EQ(TOCEntries(*store), (std::vector<std::string>{"Deep.one", "Lower.one"}));

    Bytes section = sectionFile();
    store = ParseStore(section);
    ASSERT_TRUE(store);
    EXPECT_TRUE(TOCEntries(*store).empty());  // not a table of contents
}

class RealNotebook : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(present(fixtures / "packages")); }
};

// The notebook/ folder as a zip archive, inside a parent folder.
Bytes zippedNotebook() {
    std::vector<ZipEntry> entries;
    for (const auto& e : fs::recursive_directory_iterator(fixtures / "notebook"))
        if (e.is_regular_file())
            entries.push_back({"Downloads/notebook/" + fs::relative(e.path(), fixtures / "notebook").string(),
                               readSample(e.path())});
    return zipFile(entries);
}

TEST_F(RealNotebook, PackagesAndZippedFolder) {
    Layout whole{{"New Section 1", {}},
                 {"New Section 1", {"New Section Group"}},
                 {"New Section 2", {"New Section Group"}}};
    struct Case {
        std::string name;
        Bytes data;
        std::string notebook;
        Layout sections;
    } cases[] = {
        {"SampleNotebook.onepkg", readSample(fixtures / "packages" / "SampleNotebook.onepkg"),
         "SampleNotebook", whole},
        {"SampleNotebook-stored.onepkg", readSample(fixtures / "packages" / "SampleNotebook-stored.onepkg"),
         "SampleNotebook-stored", Layout(whole.begin(), whole.begin() + 2)},
        {"", zippedNotebook(), "notebook", whole},
    };
    for (const Case& c : cases) {
        auto nb = Import(c.name, c.data);
        ASSERT_TRUE(nb) << c.name << ": " << nb.error().message;
        EXPECT_EQ(nb->name, c.notebook);
        EXPECT_EQ(sectionsOf(*nb), c.sections) << c.name;
        EXPECT_TRUE(nb->warnings.empty());
        EXPECT_EQ(nb->sections[0].pages.at(0).title, "Test Page");
        EXPECT_EQ(nb->sections[1].pages.at(0).title, "Test Page 2");
    }
}

TEST_F(RealNotebook, TablesOfContentsAndSingleFiles) {
    for (const auto& [file, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Open Notebook.onetoc2", {"New Section 1.one"}},
             {"New Section Group/Open Notebook.onetoc2", {"New Section 1.one", "New Section 2.one"}}}) {
        Bytes bytes = readSample(fixtures / "notebook" / file);
        auto store = ParseStore(bytes);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_EQ(TOCEntries(*store), names) << file;
        auto nb = Import(file, bytes);
        ASSERT_FALSE(nb);
        EXPECT_EQ(nb.error().message.rfind("this is only the notebook's table of contents", 0), 0u);
    }
    Bytes one = readSample(fixtures / "onedrive" / "testOneNoteFromOffice365.one");
    auto nb = Import("C:\\x\\testOneNoteFromOffice365.one", one);
    ASSERT_TRUE(nb) << nb.error().message;
    EXPECT_EQ(nb->name, "testOneNoteFromOffice365");
    EXPECT_EQ(sectionsOf(*nb), (Layout{{"testOneNoteFromOffice365", {}}}));
    EXPECT_EQ(nb->sections[0].pages.size(), 2u);
}

// Takes the sections as the reader hands them over, keeping only their names and groups,
// and notes whether the bytes of an earlier section were still held when a new one came.
class Recorder final : public NotebookSink {
  public:
    Status begin(const std::string& name) override {
        notebook.name = name;
        return {};
    }
    Status section(NotebookSection s) override {
        for (const auto& earlier : handed) heldEarlier = heldEarlier || !earlier.expired();
        handed.push_back(s.bytes);
        std::string path;
        for (const auto& group : s.groups) path += group + "\\";
        if (s.bytes && sizes.count(path + s.name))
            ownBytesOnly = ownBytesOnly && s.bytes->size() == sizes.at(path + s.name);
        notebook.sections.push_back({});
        notebook.sections.back().name = s.name;
        notebook.sections.back().groups = s.groups;
        if (failWith) return makeError(*failWith);
        return {};
    }
    Notebook notebook;
    std::vector<std::weak_ptr<const std::vector<std::uint8_t>>> handed;
    std::map<std::string, std::size_t> sizes;  // the files' sizes by path without extension
    bool heldEarlier = false, ownBytesOnly = true;
    std::optional<std::string> failWith;
};

// The notebook/ folder's files as a package lists them (backslashes), tables of contents
// first in every folder, as OneNote and gcab list them.
std::vector<std::pair<std::string, Bytes>> notebookFiles() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name :
         {"Open Notebook.onetoc2", "New Section 1.one", "New Section Group/Open Notebook.onetoc2",
          "New Section Group/New Section 1.one", "New Section Group/New Section 2.one",
          "OneNote_RecycleBin/Open Notebook.onetoc2", "OneNote_RecycleBin/OneNote_DeletedPages.one"}) {
        std::string inside = name;
        std::replace(inside.begin(), inside.end(), '/', '\\');
        files.push_back({inside, readSample(fixtures / "notebook" / name)});
    }
    return files;
}

TEST_F(RealNotebook, PackagesAreReadOneSectionAtATime) {
    const Layout whole{{"New Section 1", {}},
                       {"New Section 1", {"New Section Group"}},
                       {"New Section 2", {"New Section Group"}}};
    auto files = notebookFiles();
    auto backwards = files;  // every table of contents after its sections
    std::reverse(backwards.begin(), backwards.end());
    for (const auto& [order, listed] :
         std::vector<std::pair<std::string, std::vector<std::pair<std::string, Bytes>>>>{
             {"tables first", files}, {"backwards", backwards}}) {
        Recorder sink;
        for (const auto& [name, data] : listed) sink.sizes[name.substr(0, name.rfind('.'))] = data.size();
        const Bytes cab = cabOf(listed);
        auto warnings = ImportSections("Notebook.onepkg", cab, sink);
        ASSERT_TRUE(warnings) << order << ": " << warnings.error().message;
        EXPECT_EQ(sink.notebook.name, "Notebook");
        EXPECT_EQ(sectionsOf(sink.notebook), whole) << order;
        // Each section came in a buffer of its own, and none was held back once handed over.
        EXPECT_TRUE(sink.ownBytesOnly) << order;
        EXPECT_FALSE(sink.heldEarlier) << order;
    }
}

TEST_F(RealNotebook, DamageAfterTheSectionsStillRefusesThePackage) {
    // The notebook's files in one folder, then a file in a damaged folder after them.
    Cab cab = mszipCab(notebookFiles());
    cab.folders.push_back(Cab::Folder{1, {{{'C', 'K', 0xFF, 0xFF, 0xFF}, 10}}});
    const Bytes good = cab.build();
    cab.files.emplace_back("late.bin", 10, 0, 1);
    const Bytes damaged = cab.build();
    const std::string damage = "onenote: could not decompress package: invalid block type";

    struct Case {
        std::string what;
        const Bytes& data;
        std::optional<std::string> sinkFails;
        std::string message;  // empty: read
    } cases[] = {
        {"good", good, std::nullopt, ""},
        {"damaged", damaged, std::nullopt, damage},
        {"the sink fails", good, "could not write", "could not write"},
        {"both", damaged, "could not write", damage},
    };
    for (const Case& c : cases) {
        Recorder sink;
        sink.failWith = c.sinkFails;
        auto warnings = ImportSections("Notebook.onepkg", c.data, sink);
        EXPECT_EQ(sink.notebook.sections.size(), c.sinkFails ? 1u : 3u) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(warnings) << c.what;
        } else {
            ASSERT_FALSE(warnings) << c.what;
            EXPECT_EQ(warnings.error().message, c.message) << c.what;
        }
    }
    auto whole = Import("Notebook.onepkg", damaged);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message, damage);
}

TEST_F(RealNotebook, DamagedPackages) {
    std::vector<std::pair<std::string, Bytes>> uploads = {
        {"SampleNotebook.onepkg", readSample(fixtures / "packages" / "SampleNotebook.onepkg")},
        {"SampleNotebook-stored.onepkg", readSample(fixtures / "packages" / "SampleNotebook-stored.onepkg")},
        {"notebook.zip", zippedNotebook()},
    };
    for (const auto& [name, full] : uploads) {
        auto check = [&](const Bytes& d, const std::string& how) {
            auto nb = Import(name, d);
            if (!nb) {
                EXPECT_FALSE(nb.error().message.empty()) << name << " " << how;
            }
        };
        forEachCut(full, check);
        forEachFlip(full, 7, 40, check);
    }
}

}  // namespace
}  // namespace onenote
