// The real files in the shared fixtures: what each readable one holds, and that damaged
// copies of them (cut short, bytes flipped) end in a section or a reader error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "damage.h"
#include "onenote/model.h"

namespace onenote {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path desktopDir = fs::path(SKEIN_FIXTURES_DIR) / "onenote" / "desktop";

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A parsed fixture; the section refers into bytes, so both are kept together.
struct Parsed {
    Bytes bytes;
    std::optional<Store> store;
    std::optional<Section> section;
    std::string error;
};

Parsed parseFile(const std::string& name) {
    Parsed out;
    out.bytes = readFile(desktopDir / name);
    auto store = ParseStore(out.bytes);
    if (!store) {
        out.error = store.error().message;
        return out;
    }
    out.store = std::move(*store);
    auto section = ParseSection(*out.store, name);
    if (!section) {
        out.error = section.error().message;
        return out;
    }
    out.section = std::move(*section);
    return out;
}

class Fixtures : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(desktopDir)) GTEST_SKIP() << "no OneNote fixtures at " << desktopDir;
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(Fixtures, SimplePages) {
    struct Case {
        std::string file, title;
        std::vector<std::vector<std::string>> texts;
    } cases[] = {
        {"testOneNote2016.one", "So good", {{"This is one note 2016"}}},
        {"testOneNote3.one",
         "Section2HeaderTitle",
         {{"Section2TextArea1", "", "neat info about totally killin it bro"},
          {"Section2TextArea2", "", "Fun"}}},
    };
    for (const Case& c : cases) {
        Parsed p = parseFile(c.file);
        ASSERT_TRUE(p.section) << c.file << ": " << p.error;
        EXPECT_EQ(p.section->Name, c.file.substr(0, c.file.size() - 4));
        EXPECT_TRUE(p.section->Warnings.empty());
        ASSERT_EQ(p.section->Pages.size(), 1u) << c.file;
        const Page& page = p.section->Pages[0];
        EXPECT_EQ(page.Title, c.title);
        EXPECT_EQ(page.Level, 0);
        ASSERT_EQ(page.Texts.size(), c.texts.size()) << c.file;
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(page.Texts[i].Lines, c.texts[i]);
        EXPECT_TRUE(page.Images.empty() && page.Files.empty() && page.Ink.empty());
    }
}

TEST_F(Fixtures, ActiveRevisionOnlyWithPictures) {
    Parsed p = parseFile("testOneNote.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->Pages.size(), 1u);
    const Page& page = p.section->Pages[0];
    EXPECT_EQ(page.Title, "Note-ssn-test-mmmm");
    ASSERT_EQ(page.Texts.size(), 1u);
    const auto& lines = page.Texts[0].Lines;
    EXPECT_EQ(lines.size(), 30u);
    for (const char* line :
         {"Print Name: Nicole Knox", "Social Security Number: 020-53-2424", "DOB: 12/01/1975"})
        EXPECT_TRUE(contains(lines, line)) << line;
    ASSERT_EQ(page.Images.size(), 3u);
    for (const Image& img : page.Images) {
        EXPECT_EQ(img.Ext, ".png");
        EXPECT_FALSE(img.Data.empty());
        EXPECT_GT(img.W, 0);
    }
}

TEST_F(Fixtures, TwoPagesWithTables) {
    Parsed p = parseFile("testOneNote1.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->Pages.size(), 2u);
    const Page& first = p.section->Pages[0];
    EXPECT_EQ(first.Title, "OneNote: one place for all of your notes");
    EXPECT_EQ(first.Texts.size(), 5u);
    ASSERT_EQ(first.Images.size(), 4u);
    EXPECT_EQ(
        std::count_if(first.Images.begin(), first.Images.end(), [](const Image& i) { return i.Background; }),
        1);
    for (const Image& img : first.Images) EXPECT_EQ(img.Ext, ".png");
    const Page& second = p.section->Pages[1];
    EXPECT_EQ(second.Title, "OneNote Basics");
    ASSERT_EQ(second.Texts.size(), 1u);
    EXPECT_EQ(second.Texts[0].Lines.size(), 10u);
    EXPECT_NE(second.Texts[0].Lines[0].find("  |  "), std::string::npos);
}

TEST_F(Fixtures, EmbeddedFile) {
    Parsed p = parseFile("testOneNoteEmbeddedWordDoc.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->Pages.size(), 1u);
    const Page& page = p.section->Pages[0];
    EXPECT_EQ(page.Title, "Embedded doc sheet");
    ASSERT_EQ(page.Files.size(), 1u);
    EXPECT_EQ(page.Files[0].Name, "Dude this is a super cool embedded doc.docx");
    EXPECT_EQ(page.Files[0].Data.size(), 11791u);
    EXPECT_EQ(page.Files[0].Data[0], 'P');  // a .docx is a zip archive
}

TEST_F(Fixtures, DamagedFiles) {
    Parsed broken = parseFile("testOneNote-fuzz1.one");
    EXPECT_FALSE(broken.section);
    EXPECT_EQ(broken.error.rfind("onenote: ", 0), 0u) << broken.error;

    Parsed readable = parseFile("testOneNote-fuzz3.one");
    ASSERT_TRUE(readable.section) << readable.error;
    ASSERT_EQ(readable.section->Pages.size(), 2u);
    const Page& page = readable.section->Pages[0];
    EXPECT_EQ(page.Title, "Feedback zum Thema: Arbeit im Team");
    EXPECT_FALSE(page.Texts.empty());
    ASSERT_EQ(page.Images.size(), 1u);
    EXPECT_EQ(page.Images[0].Ext, ".emf");
    EXPECT_TRUE(page.Images[0].Background);
    EXPECT_GT(page.Ink.size(), 50u);
    for (const InkStroke& s : page.Ink) {
        EXPECT_FALSE(s.Points.empty());
        EXPECT_GT(s.Width, 0);
    }
}

// Any input ends in a section or an error of the reader, never a crash or a hang.
void expectClean(const Bytes& data, const std::string& what) {
    auto store = ParseStore(data);
    if (!store) {
        EXPECT_EQ(store.error().message.rfind("onenote: ", 0), 0u) << what << ": " << store.error().message;
        return;
    }
    auto section = ParseSection(*store, "cut.one");
    if (!section) {
        EXPECT_EQ(section.error().message.rfind("onenote: ", 0), 0u) << what << ": " << section.error().message;
    }
}

std::vector<fs::path> fixtureFiles() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(desktopDir))
        if (entry.path().extension() == ".one") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Fixtures, TruncatedCopies) {
    for (const fs::path& file : fixtureFiles())
        testfile::forEachCut(readFile(file), [&](const Bytes& cut, const std::string& how) {
            expectClean(cut, file.filename().string() + " " + how);
        });
}

TEST_F(Fixtures, FlippedBytes) {
    for (const fs::path& file : fixtureFiles())
        testfile::forEachFlip(readFile(file), 1234, 60, [&](const Bytes& data, const std::string& how) {
            expectClean(data, file.filename().string() + " " + how);
        });
}

}  // namespace
}  // namespace onenote
