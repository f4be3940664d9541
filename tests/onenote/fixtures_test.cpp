// The real files in tests/fixtures/onenote: what each readable one holds, and that damaged
// copies of them (cut short, bytes flipped) end in a section or a reader error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "damage.h"
#include "onenote/model.h"
#include "samples.h"

namespace onenote {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path desktopDir = fs::path(SKEIN_FIXTURES_DIR) / "onenote" / "desktop";

// A parsed fixture; the section refers into bytes, so both are kept together.
struct Parsed {
    // Moving a Parsed keeps the vector's heap buffer, so what refers into it stays valid. A copy
    // would get a new buffer, while its section still referred to the old one.
    Bytes bytes;
    std::optional<Store> store;
    std::optional<Section> section;
    std::string error;
};

Parsed parseFile(const std::string& name) {
    Parsed out;
    out.bytes = testfile::readSample(desktopDir / name);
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
    void SetUp() override { ASSERT_TRUE(testfile::present(desktopDir)); }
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
        // Cutting 4 characters removes ".one": "testOneNote2016.one" must give the section name
        // "testOneNote2016".
        EXPECT_EQ(p.section->name, c.file.substr(0, c.file.size() - 4));
        EXPECT_TRUE(p.section->warnings.empty());
        ASSERT_EQ(p.section->pages.size(), 1u) << c.file;
        const Page& page = p.section->pages[0];
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.level, 0);
        ASSERT_EQ(page.texts.size(), c.texts.size()) << c.file;
        // Whole line lists are compared, so the empty paragraph between two lines of text has to
        // survive as an empty string.
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(page.texts[i].lines, c.texts[i]);
        EXPECT_TRUE(page.images.empty() && page.files.empty() && page.ink.empty());
    }
}

TEST_F(Fixtures, ActiveRevisionOnlyWithPictures) {
    Parsed p = parseFile("testOneNote.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->pages.size(), 1u);
    const Page& page = p.section->pages[0];
    EXPECT_EQ(page.title, "Note-ssn-test-mmmm");
    // One outline of 30 paragraphs with the three pictures between its first ones: the
    // paragraphs after each picture form a block of their own below it.
    ASSERT_EQ(page.texts.size(), 3u);
    // Joining the blocks undoes the split around the pictures; a total of 30 then shows that no
    // paragraph was lost or doubled by it.
    std::vector<std::string> lines;
    for (const Text& t : page.texts) lines.insert(lines.end(), t.lines.begin(), t.lines.end());
    EXPECT_EQ(lines.size(), 30u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GT(page.texts[i].y, page.images[i].y + page.images[i].h - 1e-6);
    for (const char* line :
         {"Print Name: Nicole Knox", "Social Security Number: 020-53-2424", "DOB: 12/01/1975"})
        EXPECT_TRUE(contains(lines, line)) << line;
    ASSERT_EQ(page.images.size(), 3u);
    for (const Image& img : page.images) {
        EXPECT_EQ(img.ext, ".png");
        EXPECT_FALSE(img.data.empty());
        EXPECT_GT(img.w, 0);
    }
}

TEST_F(Fixtures, TwoPagesWithTables) {
    Parsed p = parseFile("testOneNote1.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->pages.size(), 2u);
    const Page& first = p.section->pages[0];
    EXPECT_EQ(first.title, "OneNote: one place for all of your notes");
    // Five outlines and tables; the paragraphs of two outlines are split around the tables
    // and pictures between them. Twelve of the pictures stand in the tables' cells.
    EXPECT_EQ(first.texts.size(), 10u);
    ASSERT_EQ(first.images.size(), 16u);
    EXPECT_EQ(
        std::count_if(first.images.begin(), first.images.end(), [](const Image& i) { return i.background; }),
        1);
    for (const Image& img : first.images) EXPECT_EQ(img.ext, ".png");
    const Page& second = p.section->pages[1];
    EXPECT_EQ(second.title, "OneNote Basics");
    ASSERT_EQ(second.texts.size(), 1u);
    EXPECT_EQ(second.texts[0].lines.size(), 10u);
    EXPECT_NE(second.texts[0].lines[0].find("  |  "), std::string::npos);
}

// The notebook's test page formats its paragraphs: a heading, one paragraph with a run of each
// kind, lists of three levels (bullets and numbers), centred and right-aligned paragraphs.
TEST_F(Fixtures, FormattedParagraphs) {
    Parsed p = parseFile("../notebook/New Section 1.one");
    ASSERT_TRUE(p.section) << p.error;
    const Page& page = p.section->pages.at(0);
    std::vector<std::string> styles, lists, aligned, runKinds;
    std::string formattedText;
    for (const Text& t : page.texts) {
        for (std::size_t i = 0; i < t.formats.size(); ++i) {
            const ParagraphFormat& f = t.formats[i];
            if (!f.style.empty()) styles.push_back(f.style + " " + t.lines[i]);
            if (f.list)
                lists.push_back((f.list->numbered ? f.list->format : f.list->glyph) + " " +
                                std::to_string(f.indent));
            if (f.align != Align::left) aligned.push_back(f.align == Align::center ? "center" : "right");
            if (std::count_if(f.runs.begin(), f.runs.end(),
                              [](const onenote::Run& r) { return r.format.bold; }))
                formattedText = t.lines[i];
            for (const onenote::Run& r : f.runs) {
                const RunFormat& k = r.format;
                for (auto [name, on] : {std::pair{"b", k.bold},
                                        {"i", k.italic},
                                        {"u", k.underline},
                                        {"s", k.strike},
                                        {"sub", k.subscript},
                                        {"sup", k.superscript},
                                        {"mark", k.highlight.has_value()},
                                        {"color", k.color.has_value()},
                                        {"href", !r.href.empty()}})
                    if (on) runKinds.push_back(name);
            }
        }
    }
    EXPECT_EQ(styles, std::vector<std::string>{"h1 ABCDEF"});
    EXPECT_EQ(lists, (std::vector<std::string>{"\u2022 1", "\u25CB 2", "\u00A7 3", "1. 1", "a. 2", "i. 3",
                                               "1. 1", "1. 1", "1. 1"}));
    EXPECT_EQ(aligned, (std::vector<std::string>{"center", "right"}));
    // The second link is an address OneNote made a link as it was typed, without a field code.
    EXPECT_EQ(runKinds, (std::vector<std::string>{"b", "i", "u", "s", "sub", "sup", "mark", "color", "href",
                                                  "href", "i"}));
    EXPECT_EQ(formattedText.find('\n'), std::string::npos);  // one paragraph, whole
    EXPECT_EQ(page.date, "Tuesday, 27. October 2020");
    EXPECT_EQ(page.time, "11:47");
    EXPECT_EQ(page.created, 1603795643);  // 2020-10-27T10:47:23Z, 11:47 where it was written
}

// The notebook's test page has two tables of narrow columns: the first with a shaded cell, the
// second with its borders hidden.
TEST_F(Fixtures, TableColumnsBordersAndShading) {
    Parsed p = parseFile("../notebook/New Section 1.one");
    ASSERT_TRUE(p.section) << p.error;
    const Page& page = p.section->pages.at(0);
    ASSERT_GE(page.texts.size(), 2u);
    const Text &first = page.texts[0], &second = page.texts[1];
    EXPECT_EQ(first.cells, (std::vector<std::vector<std::string>>{{"A", "B", "C"}, {"1", "2", "3"}}));
    ASSERT_EQ(first.colW.size(), 3u);
    for (double w : first.colW) EXPECT_NEAR(w, 0.515, 0.001);
    EXPECT_TRUE(first.borders);
    using Shade = std::optional<std::uint32_t>;
    EXPECT_EQ(first.shade, (std::vector<std::vector<Shade>>{{{}, {}, {}}, {{}, {}, 0xE7E6E6}}));
    EXPECT_EQ(second.cells, (std::vector<std::vector<std::string>>{{"A", "B"}}));
    EXPECT_FALSE(second.borders);
}

TEST_F(Fixtures, PictureDescriptions) {
    Parsed p = parseFile("../notebook/New Section 1.one");
    ASSERT_TRUE(p.section) << p.error;
    std::vector<std::string> alts;
    for (const Image& img : p.section->pages.at(0).images) alts.push_back(img.alt);
    EXPECT_EQ(alts, std::vector<std::string>{"example images from TESTIMAGES archive"});
}

// OneNote keeps links as field codes inside the paragraph text; only what the user saw is
// kept, and the links' targets travel beside it.
TEST_F(Fixtures, NoFieldCodesRemain) {
    bool sawLink = false;
    for (const auto& entry : fs::directory_iterator(desktopDir)) {
        Parsed p = parseFile(entry.path().filename().string());
        if (!p.section) continue;
        for (const Page& page : p.section->pages) {
            EXPECT_EQ(page.title.find("\xEF\xB7\x9F"), std::string::npos);
            for (const Text& t : page.texts) {
                for (const std::string& line : t.lines) {
                    EXPECT_EQ(line.find("\xEF\xB7\x9F"), std::string::npos) << line;
                    EXPECT_EQ(line.find("HYPERLINK"), std::string::npos) << line;
                }
                for (const Link& link : t.links) {
                    sawLink = true;
                    EXPECT_TRUE(link.href.starts_with("http")) << link.href;
                }
            }
        }
    }
    Parsed p = parseFile("testOneNote1.one");
    ASSERT_TRUE(p.section);
    const Text& table = p.section->pages.at(0).texts.at(0);
    // The last cell holds two paragraphs, a link each.
    EXPECT_EQ(table.lines.at(0), "  |    |    |  Watch the\n2 minute video");
    ASSERT_EQ(table.links.size(), 2u);
    EXPECT_EQ(table.links[0].text, "Watch the");
    EXPECT_EQ(table.links[1].text, "2 minute video");
    EXPECT_EQ(table.links[1].href,
              "http://o15.officeredir.microsoft.com/r/rlidOneNoteGuideVideo15?clid=1033");
    EXPECT_EQ(table.cells.at(0), (std::vector<std::string>{"", "", "", "Watch the\n2 minute video"}));
    EXPECT_TRUE(sawLink);
}

TEST_F(Fixtures, EmbeddedFile) {
    Parsed p = parseFile("testOneNoteEmbeddedWordDoc.one");
    ASSERT_TRUE(p.section) << p.error;
    ASSERT_EQ(p.section->pages.size(), 1u);
    const Page& page = p.section->pages[0];
    EXPECT_EQ(page.title, "Embedded doc sheet");
    ASSERT_EQ(page.files.size(), 1u);
    EXPECT_EQ(page.files[0].name, "Dude this is a super cool embedded doc.docx");
    // The exact size shows that neither the header in front of the stored file nor the padding
    // behind it ends up in the data.
    EXPECT_EQ(page.files[0].data.size(), 11791u);
    EXPECT_EQ(page.files[0].data[0], 'P');  // a .docx is a zip archive
}

// Covers both outcomes of damage: the first file must be refused with the reader's own error, the
// second must still give its pages, picture and ink.
TEST_F(Fixtures, DamagedFiles) {
    Parsed broken = parseFile("testOneNote-fuzz1.one");
    EXPECT_FALSE(broken.section);
    EXPECT_EQ(broken.error.rfind("onenote: ", 0), 0u) << broken.error;

    Parsed readable = parseFile("testOneNote-fuzz3.one");
    ASSERT_TRUE(readable.section) << readable.error;
    ASSERT_EQ(readable.section->pages.size(), 2u);
    const Page& page = readable.section->pages[0];
    EXPECT_EQ(page.title, "Feedback zum Thema: Arbeit im Team");
    EXPECT_FALSE(page.texts.empty());
    ASSERT_EQ(page.images.size(), 1u);
    EXPECT_EQ(page.images[0].ext, ".emf");
    EXPECT_TRUE(page.images[0].background);
    // A lower bound is enough here, because the loop below checks every stroke for points and a
    // positive width.
    EXPECT_GT(page.ink.size(), 50u);
    for (const InkStroke& s : page.ink) {
        EXPECT_FALSE(s.points.empty());
        EXPECT_GT(s.width, 0);
    }
}

// Any input ends in a section or an error of the reader, never a crash or a hang.
void expectClean(const Bytes& data, const std::string& what) {
    // The prefix tells the reader's own errors from others. A section is accepted whatever it
    // holds, since damage may well leave a readable file. Crashes and hangs have no check of their
    // own: they stop the test program itself.
    auto store = ParseStore(data);
    if (!store) {
        EXPECT_EQ(store.error().message.rfind("onenote: ", 0), 0u) << what << ": " << store.error().message;
        return;
    }
    // The name is a fixed label for the section; the data comes from the store alone.
    auto section = ParseSection(*store, "cut.one");
    if (!section) {
        EXPECT_EQ(section.error().message.rfind("onenote: ", 0), 0u)
            << what << ": " << section.error().message;
    }
}

// Directory iteration has no specified order, so sorting makes every run take the files in the
// same sequence. Files with other extensions are left out.
std::vector<fs::path> fixtureFiles() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(desktopDir))
        if (entry.path().extension() == ".one") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Fixtures, TruncatedCopies) {
    for (const fs::path& file : fixtureFiles())
        testfile::forEachCut(testfile::readSample(file), [&](const Bytes& cut, const std::string& how) {
            expectClean(cut, file.filename().string() + " " + how);
        });
}

TEST_F(Fixtures, FlippedBytes) {
    for (const fs::path& file : fixtureFiles())
        testfile::forEachFlip(testfile::readSample(file), 1234, 60,
                              [&](const Bytes& data, const std::string& how) {
                                  expectClean(data, file.filename().string() + " " + how);
                              });
}

// A table cell keeps its paragraphs beside its text, with their runs: the video link's two
// paragraphs, each a link over all its text; a heading's colour; a symbol's own colour.
TEST_F(Fixtures, TableCellParagraphsKeepTheirFormatting) {
    Parsed p = parseFile("testOneNote1.one");
    ASSERT_TRUE(p.section);
    const Text& table = p.section->pages.at(0).texts.at(0);
    ASSERT_EQ(table.cellParas.size(), table.cells.size());
    ASSERT_EQ(table.cellParas.at(0).size(), 4u);
    EXPECT_TRUE(table.cellParas[0][0].empty());
    const std::vector<CellParagraph>& cell = table.cellParas[0][3];
    ASSERT_EQ(cell.size(), 2u);
    EXPECT_EQ(cell[0].text, "Watch the");
    EXPECT_EQ(cell[1].text, "2 minute video");
    for (const CellParagraph& para : cell) {
        ASSERT_FALSE(para.format.runs.empty()) << para.text;
        EXPECT_EQ(para.format.runs.back().end, para.text.size());
        for (const onenote::Run& run : para.format.runs)
            EXPECT_TRUE(run.href.starts_with("http://")) << para.text;
        EXPECT_EQ(para.format.indent, 0);
    }
    // The second page's first table: a coloured heading over items whose symbol has a
    // colour of its own.
    const Text& second = p.section->pages.at(1).texts.at(0);
    const std::vector<CellParagraph>& items = second.cellParas.at(0).at(2);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Remember everything");
    ASSERT_EQ(items[0].format.runs.size(), 1u);
    EXPECT_EQ(items[0].format.runs[0].format.color, 0x80397Bu);
    EXPECT_EQ(items[1].text, "\u25B9Add Tags to any notes");
    ASSERT_EQ(items[1].format.runs.size(), 2u);
    EXPECT_EQ(items[1].format.runs[0].end, 3u);  // the symbol's bytes
    EXPECT_EQ(items[1].format.runs[0].format.color, 0x595959u);
    std::string joined;
    for (const CellParagraph& para : items) joined += (joined.empty() ? "" : "\n") + para.text;
    EXPECT_EQ(joined, second.cells[0][2]);
}

}  // namespace
}  // namespace onenote
