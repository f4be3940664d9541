#include "onenote/model.h"

#include <gtest/gtest.h>

#include <bit>

#include "onenote/property_ids.h"
#include "section_builder.h"

namespace onenote {
namespace {

using testfile::Bytes;
using testfile::PropWriter;
using testfile::SectionBuilder;
using namespace testfile;  // property IDs

const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
// sniffExt does not recognise these bytes, which makes this the picture whose extension has to
// come from the stored one.
const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};

TEST(ParseSection, Name) {
    // A display name of blanks counts as none, so the file name is used. The .one ending is cut
    // only in lower case: Notes.ONE keeps it. A display name is trimmed and loses the ending too.
    struct Case {
        std::string file, display, want;
    } cases[] = {
        {"Notes.one", "", "Notes"},
        {"Notes.ONE", "  ", "Notes.ONE"},
        {"Notes.one", " Shown.one ", "Shown"},
    };
    for (const Case& c : cases) {
        SectionBuilder b;
        // An empty display name means that the property is absent, which is a different input from
        // one holding blanks.
        if (!c.display.empty()) b.sectionMeta.text(pSectionDisplayName, c.display);
        auto s = b.parse(c.file);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->name, c.want);
    }
}

TEST(ParseSection, SkippedAndBrokenPages) {
    SectionBuilder b;
    // Four pages follow: one good, one marked deleted, one without a manifest and one that is
    // listed but not stored. The deleted page is passed over silently; the last two each leave a
    // warning, in page order, and do not stop the section from being read.
    b.meta.text(pCachedTitleString, "kept");
    b.nextPage();
    b.meta.flag(pIsDeleted, true);
    b.nextPage();
    b.hasManifest = false;
    b.missingPage();
    auto s = b.parse();
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->pages.size(), 1u);
    EXPECT_EQ(s->pages[0].title, "kept");
    EXPECT_EQ(s->warnings, (std::vector<std::string>{"a page could not be read: page has no content",
                                                     "a page is missing from the file"}));
}

TEST(ParseSection, RefusesOtherFiles) {
    Store toc;
    toc.fileType = known().tocFileType;
    EXPECT_EQ(ParseSection(toc, "x.one").error().message, "onenote: not a section file");
    // This store has the right type but nothing in it, so it gets past the type check and fails on
    // the content instead.
    Store empty;
    empty.fileType = known().sectionFileType;
    EXPECT_EQ(ParseSection(empty, "x.one").error().message, "onenote: section has no content");
}

TEST(ParsePage, Level) {
    // Stored levels count from 1 and results from 0, so 2 becomes 1. Values outside 1 to 9, here 0
    // and 10, fall back to the top level.
    for (auto [stored, want] :
         std::vector<std::pair<std::uint32_t, int>>{{2, 1}, {1, 0}, {9, 8}, {0, 0}, {10, 0}}) {
        SectionBuilder b;
        b.meta.u32(pPageLevel, stored);
        EXPECT_EQ(b.page().level, want) << stored;
    }
}

TEST(ParsePage, TitleChoices) {
    // The sources are tried in order: page metadata, then the page node, then the text under a
    // title node. Both cached titles are set here, to show that the metadata wins. White space
    // around a title is trimmed.
    SectionBuilder cached;
    cached.meta.text(pCachedTitleString, "  From metadata ");
    cached.pageNode.text(pCachedTitleStringFromPage, "From page");
    EXPECT_EQ(cached.page().title, "From metadata");

    SectionBuilder fromPage;
    fromPage.pageNode.text(pCachedTitleStringFromPage, "From page\t");
    EXPECT_EQ(fromPage.page().title, "From page");

    SectionBuilder fromTitleNode;
    // The empty outline comes first in the title node, so taking the first paragraph as it stands
    // would give an empty title; the first one with text is wanted.
    ExGuid empty = fromTitleNode.outline({fromTitleNode.element({fromTitleNode.rich("")})});
    ExGuid text = fromTitleNode.outline({fromTitleNode.element({fromTitleNode.rich("  Typed title ")})});
    ExGuid title = fromTitleNode.add(0x6002C, PropWriter().refs(pElementChildNodes, {empty, text}));
    fromTitleNode.pageNode.refs(pStructureElementChildNodes, {title});
    EXPECT_EQ(fromTitleNode.page().title, "Typed title");
}

// When the page was made: the metadata's FILETIME stamp, else the page node's Time32 stamp;
// a zero stamp is none.
TEST(ParsePage, CreationTime) {
    constexpr std::uint64_t fileTime = 132482692430000000 + 1234567;  // 2020-10-27T10:47:23.12Z
    constexpr std::uint32_t time32 = 1288262843;                      // the same second
    const struct {
        std::optional<std::uint64_t> meta;
        std::optional<std::uint32_t> page;
        std::optional<std::int64_t> want;
    } cases[] = {
        {fileTime, time32 + 60, 1603795643},
        {std::nullopt, time32, 1603795643},
        {0, time32 + 60, 1603795703},
        {std::nullopt, 0, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SectionBuilder b;
        if (c.meta) b.meta.u64(pTopologyCreationTimeStamp, *c.meta);
        if (c.page) b.pageNode.u32(pCreationTimeStamp, *c.page);
        EXPECT_EQ(b.page().created, c.want) << c.meta.value_or(1) << " " << c.page.value_or(1);
    }
}

// The title block's outline after the title's holds the page's date and time, as shown.
TEST(ParsePage, DateAndTimeFromTheTitleBlock) {
    SectionBuilder b;
    b.meta.text(pCachedTitleString, "Trip");
    ExGuid name = b.outline({b.element({b.rich("Trip")})});
    ExGuid when =
        b.outline({b.element({b.rich("Tuesday, 27. October 2020")}), b.element({b.rich("11:47 ")})});
    b.pageNode.refs(pStructureElementChildNodes,
                    {b.add(0x6002C, PropWriter().refs(pElementChildNodes, {name, when}))});
    const Page& p = b.page();
    EXPECT_EQ(p.date, "Tuesday, 27. October 2020");
    EXPECT_EQ(p.time, "11:47");
    EXPECT_TRUE(p.texts.empty());  // the title block draws no text box
}

TEST(ParsePage, OutlineLinesAndPlacement) {
    SectionBuilder b;
    ExGuid c = b.element({b.rich("C")});
    ExGuid a = b.element({b.rich("A")});
    ExGuid bb = b.element({b.rich("B")}, {c});
    ExGuid pic = b.add(jcidImageNode, PropWriter().refs(pPictureContainer, {b.fileData(png, ".bin")}));
    ExGuid deep = b.element({}, {b.element({}, {b.element({pic})})});
    b.content = {b.outline({a, bb, deep}, 2, 4)};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(p.texts[0].formats.size(), 3u);
    EXPECT_EQ(p.texts[0].formats[1].indent, 0);
    EXPECT_EQ(p.texts[0].formats[2].indent, 1);  // a level below: indented, with no spaces in the text
    EXPECT_EQ(p.texts[0].x, 1);
    EXPECT_EQ(p.texts[0].y, 2);
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].x, 1 + 0.75);  // level 2
    EXPECT_EQ(p.images[0].y, 2 + 0.75);  // after three lines
    EXPECT_EQ(p.images[0].w, 4);
    EXPECT_EQ(p.images[0].h, 3);
    EXPECT_EQ(p.images[0].ext, ".png");
}

TEST(ParsePage, ParagraphListingItselfIsReadOnce) {
    SectionBuilder b;
    // The element's ID is the next one the builder hands out: the rich text comes first.
    ExGuid text = b.rich("loop");
    // The element has to name itself as a child before it exists, so its ID is predicted. The next
    // line fails if the builder hands out a different one, since the test would then no longer
    // hold a loop.
    ExGuid self{text.guid, text.n + 1};
    EXPECT_EQ(b.element({text}, {self}), self);
    b.content = {b.outline({self})};
    EXPECT_EQ(b.page().texts.at(0).lines, (std::vector<std::string>{"loop"}));
}

TEST(ParsePage, TableRows) {
    SectionBuilder b;
    // Blanks are put around each text to show that cells are trimmed. An empty cell gets no
    // outline at all, yet must keep its place: "a", "" and "c" join to two separators with nothing
    // between them.
    auto cell = [&](const std::string& text) {
        std::vector<ExGuid> kids;
        if (!text.empty()) kids.push_back(b.outline({b.element({b.rich(" " + text + " ")})}));
        return b.add(0x60024, PropWriter().refs(pElementChildNodes, kids));
    };
    auto row = [&](std::vector<ExGuid> cells) {
        return b.add(0x60023, PropWriter().refs(pElementChildNodes, cells));
    };
    ExGuid r1 = row({cell("a"), cell(""), cell("c")});
    // This row is one cell shorter than the first, and its line is not padded to match.
    ExGuid r2 = row({cell("d"), cell("e")});
    ExGuid tableID = b.add(jcidTableNode, PropWriter().refs(pElementChildNodes, {r1, r2}));
    // The picture after the table shows how much height the table took.
    ExGuid pic = b.add(jcidImageNode, PropWriter().refs(pPictureContainer, {b.fileData(png, "")}));
    b.content = {b.outline({b.element({tableID}), b.element({pic})})};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 1u);  // the outline around the table holds no paragraph text
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"a  |    |  c", "d  |  e"}));
    EXPECT_EQ(p.texts[0].w, 0);
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].y, 0.5);  // two rows of 0.25 inch
}

// Column widths: their count, then each in half inches as an IEEE single.
Bytes columnWidths(std::initializer_list<float> halfInches) {
    Bytes out{static_cast<std::uint8_t>(halfInches.size())};
    for (float w : halfInches) {
        const auto bits = std::bit_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// A table keeps its column widths, hidden borders and cells' shading; a cell's paragraphs stay
// apart, a nested table's text joins its cell's, and a picture in a cell stands in the cell.
// Each row is as tall as its fullest cell, and what follows the table stands below them.
TEST(ParsePage, TableLayoutAndCellContent) {
    SectionBuilder b;
    auto cell = [&](std::vector<ExGuid> elements, PropWriter props = {}) {
        return b.add(0x60024, props.refs(pElementChildNodes, {b.outline(elements)}));
    };
    auto row = [&](std::vector<ExGuid> cells) {
        return b.add(0x60023, PropWriter().refs(pElementChildNodes, cells));
    };
    auto paragraph = [&](const std::string& text) { return b.element({b.rich(text)}); };
    ExGuid pic = b.add(jcidImageNode, PropWriter()
                                          .refs(pPictureContainer, {b.fileData(png, "")})
                                          .f32(pPictureWidth, 2)
                                          .f32(pPictureHeight, 2));  // an inch square
    ExGuid nested =
        b.add(jcidTableNode,
              PropWriter().refs(pElementChildNodes, {row({cell({paragraph("x")}), cell({paragraph("y")})}),
                                                     row({cell({paragraph("z")})})}));
    ExGuid table = b.add(jcidTableNode, PropWriter()
                                            .flag(pTableBordersVisible, false)
                                            .bytes(pTableColumnWidths, columnWidths({4, 6}))
                                            .refs(pElementChildNodes,
                                                  {row({cell({paragraph("one"), paragraph("two")},
                                                             PropWriter().u32(pCellShadingColor, 0x0000FF)),
                                                        cell({paragraph("pic"), b.element({pic})})}),
                                                   row({cell({b.element({nested})}), cell({})})}));
    b.content = {b.outline({b.element({table}), paragraph("after")}, 2, 4)};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 2u);
    const Text& t = p.texts[0];
    EXPECT_EQ(t.cells, (std::vector<std::vector<std::string>>{{"one\ntwo", "pic"}, {"x | y\nz", ""}}));
    EXPECT_EQ(t.lines, (std::vector<std::string>{"one\ntwo  |  pic", "x | y\nz  |  "}));
    EXPECT_EQ(t.colW, (std::vector<double>{2, 3}));
    EXPECT_FALSE(t.borders);
    using Shade = std::optional<std::uint32_t>;
    EXPECT_EQ(t.shade,
              (std::vector<std::vector<Shade>>{{0xFF0000, std::nullopt}, {std::nullopt, std::nullopt}}));
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].x, 1 + 2);     // in the second column
    EXPECT_EQ(p.images[0].y, 2 + 0.25);  // below its cell's paragraph
    EXPECT_EQ(t.rowH, (std::vector<double>{0.25 + 1, 2 * 0.25}));
    EXPECT_EQ(p.texts[1].lines, (std::vector<std::string>{"after"}));
    EXPECT_EQ(p.texts[1].y, 2 + 1.75);
}

// A cell's text wraps within its column: its row grows by the lines it takes.
TEST(ParsePage, CellTextWrapsWithinItsColumn) {
    SectionBuilder b;
    ExGuid cell = b.add(
        0x60024, PropWriter().refs(pElementChildNodes, {b.outline({b.element({b.rich("aaaa bbbb cccc")})})}));
    ExGuid row = b.add(0x60023, PropWriter().refs(pElementChildNodes, {cell}));
    b.content = {b.add(jcidTableNode, PropWriter()
                                          .bytes(pTableColumnWidths, columnWidths({1.5}))  // 10 characters
                                          .refs(pElementChildNodes, {row}))};
    EXPECT_EQ(b.page().texts.at(0).rowH, (std::vector<double>{0.25 + 33 * 1.3 / 220}));
}

TEST(ParsePage, Pictures) {
    struct Case {
        Bytes data;
        std::string ext;
        PropWriter props;
        std::string wantExt;
        double w, h;
        bool background, printout;
        std::string alt{};
    } cases[] = {
        {png, ".jpg", PropWriter(), ".png", 4, 3, false, false},
        {tiff, ".TIF", PropWriter().f32(pPictureWidth, 2).f32(pPictureHeight, 6), ".tif", 1, 3, false, false},
        {png, "", PropWriter().f32(pLayoutMaxWidth, 8).f32(pPictureHeight, 4).flag(pIsBackground, true),
         ".png", 4, 2, true, false},
        {png, "", PropWriter().u32(pDisplayedPageNumber, 0), ".png", 4, 3, false, true},
        {png, "", PropWriter().text(pImageAltText, " A red barn "), ".png", 4, 3, false, false, "A red barn"},
    };
    for (Case& c : cases) {
        SectionBuilder b;
        b.content = {b.add(jcidImageNode, c.props.refs(pPictureContainer, {b.fileData(c.data, c.ext)}))};
        const Page& p = b.page();
        ASSERT_EQ(p.images.size(), 1u);
        EXPECT_EQ(p.images[0].ext, c.wantExt);
        EXPECT_EQ(p.images[0].w, c.w);
        EXPECT_EQ(p.images[0].h, c.h);
        EXPECT_EQ(p.images[0].background, c.background);
        EXPECT_EQ(p.images[0].printout, c.printout);
        EXPECT_EQ(p.images[0].alt, c.alt);
        EXPECT_EQ(p.images[0].data.size(), c.data.size());
    }
}

TEST(ParsePage, Attachments) {
    SectionBuilder b;
    Bytes pdf = {'%', 'P', 'D', 'F', '-', '1'};
    // The given name is trimmed. The unnamed file is called "attachment" plus its stored
    // extension, and the one without data is left out, so two of the three remain.
    ExGuid named = b.add(jcidEmbeddedFileNode, PropWriter()
                                                   .refs(pEmbeddedFileContainer, {b.fileData(pdf, ".pdf")})
                                                   .text(pEmbeddedFileName, " report.pdf "));
    ExGuid unnamed =
        b.add(jcidEmbeddedFileNode, PropWriter().refs(pEmbeddedFileContainer, {b.fileData(pdf, ".pdf")}));
    ExGuid empty =
        b.add(jcidEmbeddedFileNode, PropWriter().refs(pEmbeddedFileContainer, {b.fileData({}, ".pdf")}));
    b.content = {named, unnamed, empty};
    const Page& p = b.page();
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].name, "report.pdf");
    EXPECT_EQ(p.files[1].name, "attachment.pdf");
    EXPECT_EQ(p.files[1].data.size(), pdf.size());
}

// Each level lists the next one many times over: a walk that re-enters shared children
// would visit 12^16 objects.
TEST(ParsePage, RepeatedChildrenAtEveryLevelEndQuickly) {
    SectionBuilder b;
    ExGuid below = b.element({b.rich("deep")});
    for (int level = 0; level < 15; ++level) below = b.element({}, std::vector<ExGuid>(12, below));
    ExGuid title = b.add(0x6002C, PropWriter().refs(pElementChildNodes, {below}));
    b.pageNode.refs(pStructureElementChildNodes, {title});
    ExGuid cell = b.add(0x60024, PropWriter().refs(pElementChildNodes, std::vector<ExGuid>(12, below)));
    std::vector<ExGuid> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(b.add(0x60023, PropWriter().refs(pElementChildNodes, {cell, cell})));
    b.content = {b.add(jcidTableNode, PropWriter().refs(pElementChildNodes, rows))};
    const Page& p = b.page();
    EXPECT_EQ(p.title, "deep");
    // Each of the cell's twelve entries is its own walk and gives the text once, a paragraph each.
    std::string cellText = "deep";
    for (int i = 1; i < 12; ++i) cellText += "\ndeep";
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].lines, std::vector<std::string>(12, cellText + "  |  " + cellText));
}

// A section that holds more than its work budget keeps what was read, and says so.
TEST(ParseSection, WorkBudgetCutsPagesShort) {
    SectionBuilder b;
    std::vector<ExGuid> elements;
    // Forty elements with a rich text each are 80 objects, which does not fit in the budget of 60
    // passed below.
    for (int i = 0; i < 40; ++i) elements.push_back(b.element({b.rich("line")}));
    b.content = {b.outline(elements)};
    b.nextPage();
    b.meta.text(pCachedTitleString, "never read");
    auto s = b.parse("Notes.one", 60);
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->pages.size(), 1u);
    ASSERT_EQ(s->pages[0].texts.size(), 1u);
    // Only a range is checked, so the exact cost of an object can change without breaking the
    // test: some lines must be kept and some lost. The second page starts with the budget spent
    // and is left out entirely, hence one page and two different warnings.
    EXPECT_GT(s->pages[0].texts[0].lines.size(), 0u);
    EXPECT_LT(s->pages[0].texts[0].lines.size(), 40u);
    EXPECT_EQ(s->warnings,
              (std::vector<std::string>{"a page was cut short: the section holds too much to read",
                                        "some pages were left out: the section holds too much to read"}));
}

TEST(Model, RichText) {
    // An object without any text property gives an empty string, not an error.
    Object none;
    EXPECT_EQ(richText(none), "");
    SectionBuilder b;
    // A vertical tab is a line break inside a paragraph and is read as a line feed.
    ExGuid unicode = b.rich("a\vb");
    // Single-byte text ends at the zero byte, so the x is lost, and E9 becomes the two UTF-8 bytes
    // C3 A9.
    ExGuid ascii = b.add(jcidRichTextOENode, PropWriter().bytes(pTextExtendedAscii, {'h', 0xE9, 0, 'x'}));
    b.content = {b.outline({b.element({unicode}), b.element({ascii})})};
    EXPECT_EQ(b.page().texts.at(0).lines, (std::vector<std::string>{"a\nb", "h\xC3\xA9"}));
}

TEST(Model, VisibleTextTakesOutFieldCodes) {
    const std::string mark = "\xEF\xB7\x9F";  // U+FDDF
    struct Case {
        std::string raw;
        std::vector<TextRun> runs;
        std::string want;
        std::vector<Link> links;
    } cases[] = {
        {"plain text", {}, "plain text", {}},
        {mark + "HYPERLINK \"https://a.example/\"Watch it",
         {},
         "Watch it",
         {{"Watch it", "https://a.example/"}}},
        // Without runs a link's text reaches the next code; its surrounding spaces stay in the text.
        {"X " + mark + "hyperlink  \"u1\"one " + mark + "HYPERLINK \"u2\"two",
         {},
         "X one two",
         {{"one", "u1"}, {"two", "u2"}}},
        // Runs: plain "dolore ", the hidden code, the link "magna", plain text after it.
        {"dolore " + mark + "HYPERLINK \"https://example.com\"magna aliquyam",
         {{7}, {39, true}, {44, false, true}, {std::string::npos}},
         "dolore magna aliquyam",
         {{"magna", "https://example.com"}}},
        // A character outside the BMP counts two UTF-16 units in the run ends.
        {"\xF0\x9D\x91\x8E " + mark + "HYPERLINK \"u\"b c",
         {{3}, {17, true}, {18, false, true}, {std::string::npos}},
         "\xF0\x9D\x91\x8E b c",
         {{"b", "u"}}},
        // Other codes: their hidden run goes, or else the mark alone.
        {"a" + mark + " PAGE b", {{1}, {7, true}, {std::string::npos}}, "a b", {}},
        {"a" + mark + "b", {}, "ab", {}},
        {mark + "HYPERLINK \"\"shown", {}, "shown", {}},  // no target: no link
        {mark + "HYPERLINK \"unclosed", {}, "HYPERLINK \"unclosed", {}},
        {mark, {}, "", {}},
        // Addresses OneNote made links as they were typed: link runs without a field code.
        {"see http://a.example/ now",
         {{4}, {21, false, true}, {std::string::npos}},
         "see http://a.example/ now",
         {{"http://a.example/", "http://a.example/"}}},
        {"WWW.a.example",
         {{std::string::npos, false, true}},
         "WWW.a.example",
         {{"WWW.a.example", "http://WWW.a.example"}}},
        {"mailto:me@a.example",
         {{std::string::npos, false, true}},
         "mailto:me@a.example",
         {{"mailto:me@a.example", "mailto:me@a.example"}}},
        {"click here", {{std::string::npos, false, true}}, "click here", {}},   // not an address
        {"http://a.example/", {{std::string::npos}}, "http://a.example/", {}},  // not marked as a link
        {"http:// a", {{std::string::npos, false, true}}, "http:// a", {}},     // no address
        {mark + "HYPERLINK \"u\"x https://b.example",
         {{14, true}, {15, false, true}, {16}, {std::string::npos, false, true}},
         "x https://b.example",
         {{"x", "u"}, {"https://b.example", "https://b.example"}}},
    };
    for (const Case& c : cases) {
        Paragraph got = visibleText(c.raw, c.runs);
        EXPECT_EQ(got.text, c.want) << c.raw;
        ASSERT_EQ(got.links.size(), c.links.size()) << c.raw;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(got.links[i].text, c.links[i].text) << c.raw;
            EXPECT_EQ(got.links[i].href, c.links[i].href) << c.raw;
        }
    }
}

// UTF-16LE bytes of a text, for paragraphs with characters beyond ASCII.
Bytes utf16le(const std::u16string& text) {
    Bytes out;
    // The string already holds UTF-16 units, so a surrogate pair passes through as two units, each
    // with its low byte first.
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// Packs numbers as four bytes each, lowest first, the form in which the run ends below are stored:
// 34 becomes 22 00 00 00.
Bytes u32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

TEST(ParsePage, LinksFromFormattingRunsInParagraphsAndCells) {
    SectionBuilder b;
    // The runs' formatting lives in objects of its own, which several paragraphs can refer to.
    ExGuid plain = b.add(0x12004D, PropWriter());
    ExGuid hidden = b.add(0x12004D, PropWriter().flag(pHidden, true));
    ExGuid link = b.add(0x12004D, PropWriter().flag(pHyperlink, true));
    // "see " + code + "docs" + " now": the link is "docs" only.
    auto paragraph = [&] {
        return b.add(
            jcidRichTextOENode,
            PropWriter()
                .bytes(pRichEditTextUnicode, utf16le(u"see \uFDDFHYPERLINK \"https://d.example\"docs now"))
                .bytes(pTextRunIndex, u32s({4, 34, 38}))
                .refs(pTextRunFormatting, {plain, hidden, link, plain}));
    };
    ExGuid cell =
        b.add(0x60024, PropWriter().refs(pElementChildNodes, {b.outline({b.element({paragraph()})})}));
    // The second cell has no properties at all. It still has to appear, as an empty string in
    // cells and as the end of the line after the separator.
    ExGuid row = b.add(0x60023, PropWriter().refs(pElementChildNodes, {cell, b.add(0x60024)}));
    ExGuid table = b.add(jcidTableNode, PropWriter().refs(pElementChildNodes, {row}));
    b.content = {b.outline({b.element({paragraph()})}), table};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 2u);
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"see docs now"}));
    ASSERT_EQ(p.texts[0].links.size(), 1u);
    EXPECT_EQ(p.texts[0].links[0].text, "docs");
    EXPECT_EQ(p.texts[0].links[0].href, "https://d.example");
    // Only a table fills cells; an outline's block leaves them empty, and that tells the two
    // apart.
    EXPECT_TRUE(p.texts[0].cells.empty());
    EXPECT_EQ(p.texts[1].lines, (std::vector<std::string>{"see docs now  |  "}));
    EXPECT_EQ(p.texts[1].cells, (std::vector<std::vector<std::string>>{{"see docs now", ""}}));
    ASSERT_EQ(p.texts[1].links.size(), 1u);
    EXPECT_EQ(p.texts[1].links[0].text, "docs");
}

// A paragraph's formatting runs give each piece of its visible text its format; a link's
// field code takes no run, and the link's target goes on the run that shows it.
TEST(ParsePage, FormattingRunsOverTheVisibleText) {
    SectionBuilder b;
    ExGuid bold = b.add(
        0x12004D,
        PropWriter().flag(pBold, true).text(pFont, "Arial").u32(pFontSize, 28).u32(pHighlight, 0xFFFFFFFF));
    ExGuid hidden = b.add(0x12004D, PropWriter().flag(pHidden, true));
    ExGuid link =
        b.add(0x12004D, PropWriter().flag(pHyperlink, true).flag(pUnderline, true).u32(pFontColor, 0xFF0000));
    ExGuid marked = b.add(0x12004D, PropWriter()
                                        .flag(pItalic, true)
                                        .flag(pStrikethrough, true)
                                        .flag(pSuperscript, true)
                                        .flag(pSubscript, true)
                                        .u32(pHighlight, 0x00FFFF));
    // "B " bold, the code hidden, "docs" the link, " it" marked.
    ExGuid text =
        b.add(jcidRichTextOENode,
              PropWriter()
                  .bytes(pRichEditTextUnicode, utf16le(u"B \uFDDFHYPERLINK \"https://d.example\"docs it"))
                  .bytes(pTextRunIndex, u32s({2, 32, 36}))
                  .refs(pTextRunFormatting, {bold, hidden, link, marked}));
    ExGuid plain = b.add(jcidRichTextOENode, PropWriter()
                                                 .text(pRichEditTextUnicode, "plain")
                                                 .bytes(pTextRunIndex, {})
                                                 .refs(pTextRunFormatting, {b.add(0x12004D)}));
    b.content = {b.outline({b.element({text}), b.element({plain})})};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"B docs it", "plain"}));
    RunFormat boldFormat{.bold = true, .font = "Arial", .points = 14};
    RunFormat linkFormat{.underline = true, .color = 0x0000FF};
    RunFormat markedFormat{
        .italic = true, .strike = true, .superscript = true, .subscript = true, .highlight = 0xFFFF00};
    EXPECT_EQ(p.texts[0].formats.at(0).runs,
              (std::vector<onenote::Run>{
                  {2, boldFormat, ""}, {6, linkFormat, "https://d.example"}, {9, markedFormat, ""}}));
    EXPECT_EQ(p.texts[0].formats.at(1).runs, (std::vector<onenote::Run>{{5, {}, ""}}));
}

// Number list formats are counted UTF-16 strings: the length, then the text, with U+FFFD and a
// numbering format code standing for the number.
Bytes listFormat(std::u16string_view text) {
    return utf16le(std::u16string(1, static_cast<char16_t>(text.size())) + std::u16string(text));
}

TEST(ParsePage, ParagraphStylesAlignmentAndLists) {
    SectionBuilder b;
    auto styled = [&](const std::string& text, const std::string& styleId,
                      std::optional<std::uint32_t> align) {
        PropWriter style;
        style.text(pParagraphStyleId, styleId);
        ExGuid styleObject = b.add(0x12004D, style);
        PropWriter props;
        props.text(pRichEditTextUnicode, text).refs(pParagraphStyle, {styleObject});
        if (align) props.u32(pParagraphAlignment, *align);
        return b.add(jcidRichTextOENode, props);
    };
    using namespace std::literals;
    auto item = [&](ExGuid paragraph, std::u16string_view format, std::optional<std::uint32_t> restart) {
        PropWriter node;
        node.bytes(pNumberListFormat, listFormat(format));
        if (restart) node.u32(pListRestart, *restart);
        return b.add(
            jcidOutlineElementNode,
            PropWriter().refs(pContentChildNodes, {paragraph}).refs(pListNodes, {b.add(0x60012, node)}));
    };
    b.content = {b.outline({
        b.element({styled("Title", "PageTitle", 1)}),
        b.element({styled("Heading", "h2", std::nullopt)}),
        item(styled("cited", "cite", 2), u"\u2022"sv, std::nullopt),
        item(b.rich("first"), u"\uFFFD\u0000."sv, 3),
        item(b.rich("roman"), u"(\uFFFD\u0002)"sv, std::nullopt),
        item(b.rich("letter"), u"\uFFFD\u0004)"sv, std::nullopt),
        item(b.rich("paren"), u"\uFFFD\u0000)"sv, std::nullopt),
        item(b.rich("symbol"), u"\uF0A7"sv, std::nullopt),
    })};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 1u);
    const auto& f = p.texts[0].formats;
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[0].style, "title");
    EXPECT_EQ(f[0].align, Align::center);
    EXPECT_EQ(f[1].style, "h2");
    EXPECT_FALSE(f[1].list);
    EXPECT_EQ(f[2].style, "");  // a style the page file has no name for is plain
    EXPECT_EQ(f[2].align, Align::right);
    EXPECT_EQ(f[2].list, (ListItem{.glyph = "\u2022"}));
    EXPECT_EQ(f[3].list, (ListItem{.numbered = true, .format = "1.", .start = 3}));
    EXPECT_EQ(f[4].list, (ListItem{.numbered = true, .format = "i."}));
    EXPECT_EQ(f[5].list, (ListItem{.numbered = true, .format = "a."}));
    EXPECT_EQ(f[6].list, (ListItem{.numbered = true, .format = "1)"}));
    EXPECT_EQ(f[7].list, (ListItem{.glyph = "\u2022"}));
}

// A paragraph's note tags: a normal tag's label and shape come from the definition its state
// refers to, a task tag's shape from its state; a check box is found by its shape or its state.
TEST(ParsePage, NoteTags) {
    struct State {
        std::string label;         // with a shape: a definition holds them
        std::uint32_t shape = 0;   // in the definition, or the state's own when there is no label
        std::uint32_t status = 0;  // bit 0: completed
        std::uint32_t created = 0, completed = 0;
    };
    constexpr std::int64_t since1980 = 315532800;
    struct Case {
        std::vector<State> states;
        std::optional<NoteTag> want;
    } cases[] = {
        {{}, std::nullopt},
        {{{"To Do", 3, 0, 100, 0}}, NoteTag{"To Do", 3, true, false}},
        {{{"To Do", 1, 1, 100, 200}}, NoteTag{"To Do", 1, true, true, since1980 + 200}},
        {{{"Important", 13, 1, 50, 50}}, NoteTag{"Important", 13, false, false}},
        // Shapes the reader does not know as check boxes: the state tells.
        {{{"Discuss", 28, 0, 50, 0}}, NoteTag{"Discuss", 28, true, false}},
        {{{"Discuss", 28, 1, 50, 90}}, NoteTag{"Discuss", 28, true, true, since1980 + 90}},
        {{{"", 90, 1, 10, 300}}, NoteTag{"", 90, true, true, since1980 + 300}},  // a task tag
        // The check box goes first whatever the order.
        {{{"Question", 15, 1, 5, 5}, {"To Do", 2, 0, 5, 0}}, NoteTag{"To Do", 2, true, false}},
        {{{"Question", 15, 1, 5, 5}, {"Idea", 21, 1, 5, 5}}, NoteTag{"Question", 15, false, false}},
    };
    for (const Case& c : cases) {
        SectionBuilder b;
        std::vector<PropWriter> states;
        for (const State& st : c.states) {
            PropWriter state;
            if (!st.label.empty()) {
                PropWriter definition;
                definition.text(pNoteTagLabel, st.label).u32(pNoteTagShape, st.shape);
                state.ref(pNoteTagDefinitionOid, b.add(0x120043, definition));
            } else {
                state.u32(pNoteTagShape, st.shape);
            }
            state.u32(pNoteTagCreated, st.created).u32(pNoteTagCompleted, st.completed);
            states.push_back(state.u32(pActionItemStatus, st.status));
        }
        PropWriter paragraph;
        paragraph.refs(pTextRunFormatting, {b.add(0x12004D)}).text(pRichEditTextUnicode, "item");
        if (!states.empty()) paragraph.sets(pNoteTagStates, states);
        b.content = {b.outline({b.element({b.add(jcidRichTextOENode, paragraph)})})};
        const Page& p = b.page();
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0].formats.at(0).tag, c.want) << c.states.size();
    }
}

// Paragraphs after a picture, table or file in the same outline start a block below it, so
// no text is drawn over the item; a paragraph with line feeds takes a line height for each.
TEST(ParsePage, ItemsBetweenParagraphsSplitTheOutline) {
    SectionBuilder b;
    ExGuid pic = b.add(jcidImageNode, PropWriter().refs(pPictureContainer, {b.fileData(png, "")}));
    ExGuid doc =
        b.add(jcidEmbeddedFileNode, PropWriter()
                                        .refs(pEmbeddedFileContainer, {b.fileData({'P', 'K', 3, 4}, "")})
                                        .text(pEmbeddedFileName, "notes.docx"));
    ExGuid empty = b.add(jcidImageNode);  // no picture data: takes no room, splits nothing
    // The outline holds, from top to bottom, text, picture, text, file and text, which gives three
    // text blocks. The picture without data sits between B and C and must not separate them.
    b.content = {b.outline({b.element({b.rich("A\vA2")}), b.element({pic}), b.element({b.rich("B"), empty}),
                            b.element({b.rich("C")}), b.element({doc}), b.element({b.rich("D")})},
                           2, 4)};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 3u);
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"A\nA2"}));
    EXPECT_EQ(p.texts[0].y, 2);
    ASSERT_EQ(p.images.size(), 1u);
    const double below = 2 + 0.25 + 33 * 1.3 / 220;  // a paragraph and one more drawn line
    EXPECT_DOUBLE_EQ(p.images[0].y, below);
    EXPECT_EQ(p.texts[1].lines, (std::vector<std::string>{"B", "C"}));
    EXPECT_DOUBLE_EQ(p.texts[1].y, below + 3);  // below the 3-inch picture
    EXPECT_EQ(p.texts[1].x, 1);
    EXPECT_EQ(p.texts[1].w, 0);  // the test outline has no width
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].x, 1);
    // The picture's 3 inches and the two paragraphs B and C, 0.25 each, put the file 3.5 below;
    // the file itself takes 0.3 before D.
    EXPECT_DOUBLE_EQ(p.files[0].y, below + 3.5);
    EXPECT_EQ(p.texts[2].lines, (std::vector<std::string>{"D"}));
    EXPECT_DOUBLE_EQ(p.texts[2].y, below + 3.8);
}

// Paragraphs wider than their outline stay whole (the box wraps them where it is drawn), but
// take the height of the lines OneNote wrapped them into, so what follows stays below them.
TEST(ParsePage, LongParagraphsStayWholeAndTakeTheirWrappedHeight) {
    SectionBuilder b;
    ExGuid pic = b.add(jcidImageNode, PropWriter().refs(pPictureContainer, {b.fileData(png, "")}));
    ExGuid child = b.element({b.rich("xx yy")});
    ExGuid outline = b.add(
        jcidOutlineNode,
        PropWriter()
            .refs(pElementChildNodes,
                  {b.element({b.rich("aaaa bbbb cccc dddddddddddddddddddddd")}, {child}), b.element({pic})})
            .f32(pLayoutMaxWidth, 1.5));  // 0.75 inch: 10 characters
    b.content = {outline};
    const Page& p = b.page();
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].lines, (std::vector<std::string>{"aaaa bbbb cccc dddddddddddddddddddddd", "xx yy"}));
    EXPECT_EQ(p.texts[0].formats.at(1).indent, 1);
    EXPECT_EQ(p.texts[0].w, 0.75);
    ASSERT_EQ(p.images.size(), 1u);
    // "aaaa bbbb", "cccc", "dddddddddd", "dddddddddd", "dd", then the child's line.
    EXPECT_DOUBLE_EQ(p.images[0].y, 0.25 + 4 * 33 * 1.3 / 220 + 0.25);
}

TEST(Model, WrappedLineCount) {
    struct Case {
        std::string text;
        std::size_t perLine, want;
    } cases[] = {
        {"", 10, 1},
        {"aaaa bbbb cccc", 10, 2},
        {"aaaa bbbb", 9, 1},
        {"aaaaaaaaaaaaaaaaaaaaa", 10, 3},  // a word longer than a line is cut
        {"a\nb", 10, 2},
        {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 2, 2},  // counted in characters, not bytes
        {"x y", 0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(wrappedLineCount(c.text, c.perLine), c.want) << c.text;
}

TEST(Model, SniffExt) {
    // The near misses matter as much as the hits: BM alone is too short to be taken for a bitmap,
    // while one more byte is enough. RIFF counts as WebP only through the second name at offset 8.
    // Two different openings lead to .emf, and unknown or empty data gives an empty string.
    struct Case {
        Bytes data;
        std::string want;
    } cases[] = {
        {png, ".png"},
        {{0xFF, 0xD8, 0xFF, 0xE0}, ".jpg"},
        {{'G', 'I', 'F', '8', '9', 'a', 0}, ".gif"},
        {{'B', 'M', 0}, ".bmp"},
        {{'%', 'P', 'D', 'F', '-'}, ".pdf"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 0}, ".webp"},
        {{1, 0, 0, 0, 0}, ".emf"},
        {{0xD7, 0xCD, 0xC6, 0x9A, 0}, ".emf"},
        {tiff, ""},
        {{'B', 'M'}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sniffExt(c.data), c.want);
}

}  // namespace
}  // namespace onenote
