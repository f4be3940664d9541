#include "import/page_file.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "json/writer.h"
#include "onenote/store.h"

namespace {

using onenote::Page;
using onenote_import::LeftOut;

boost::json::object document(const Page& page, LeftOut& leftOut) {
    return boost::json::parse(onenote_import::pageDocument(page, leftOut).json).as_object();
}

boost::json::array elements(const boost::json::object& doc) {
    return doc.at("strokesByPage").at(0).as_array();
}

std::pair<double, double> point(const boost::json::value& element, std::size_t i) {
    const auto& p = element.at("points").at(i);
    return {p.at("x").to_number<double>(), p.at("y").to_number<double>()};
}

onenote::InkStroke stroke(std::vector<std::pair<double, double>> points, double width = 0.01,
                          double alpha = 1, bool highlighter = false) {
    return {std::move(points), width, 0x12ab34, alpha, highlighter};
}

const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};

TEST(PageFile, EmptyPageIsOneEmptyPage) {
    LeftOut leftOut;
    auto doc = onenote_import::pageDocument(Page{}, leftOut);
    EXPECT_EQ(
        doc.json,
        R"({"blankPageCount":1,"currentPage":0,"paperStyle":"blank","pdfPageCount":0,"strokesByPage":[[]],"version":1})");
    EXPECT_EQ(doc.strokes, 0);
    EXPECT_EQ(doc.images, 0);
}

TEST(PageFile, WritesThePageDateAndTime) {
    Page page;
    page.date = "2024年8月29日";
    page.time = "11:47";
    page.created = 1724924820;
    LeftOut leftOut;
    EXPECT_EQ(onenote_import::pageDocument(page, leftOut).json,
              R"({"blankPageCount":1,"created":"2024-08-29T09:47:00Z","currentPage":0,)"
              R"("pageDate":"2024年8月29日","pageTime":"11:47",)"
              R"("paperStyle":"blank","pdfPageCount":0,"strokesByPage":[[]],"version":1})");
}

TEST(PageFile, MapsInchesToPageUnits) {
    Page page;
    page.ink.push_back(stroke({{1, 1}, {2, 2}}));
    LeftOut leftOut;
    auto ink = elements(document(page, leftOut)).at(0);
    EXPECT_EQ(point(ink, 0), std::make_pair(820.0, 820.0));
    EXPECT_EQ(point(ink, 1), std::make_pair(1040.0, 1040.0));
    EXPECT_EQ(ink.at("color").as_string(), "#12ab34");
    EXPECT_EQ(ink.at("smooth").as_bool(), false);
    EXPECT_EQ(ink.at("size").to_number<double>(), 2.2);
}

TEST(PageFile, ScalesWideContentAndShiftsNegativeContent) {
    Page wide;
    wide.ink.push_back(stroke({{0, 0}, {20, 0}}));
    LeftOut leftOut;
    const double f = 2400 / 20.25;
    EXPECT_DOUBLE_EQ(point(elements(document(wide, leftOut)).at(0), 1).first,
                     onenote_import::round2(20 * f + 600));

    Page shifted;
    shifted.ink.push_back(stroke({{-1, 0.5}, {1, 1}}));
    EXPECT_EQ(point(elements(document(shifted, leftOut)).at(0), 0), std::make_pair(600.0, 710.0));
}

TEST(PageFile, SizesTextBoxes) {
    Page page;
    page.texts.push_back({1, 1, 0, {"0123456789", "", " "}, {}, {}, {}});
    page.texts.push_back({1, 2, 0, {"  ", ""}, {}, {}, {}});  // blank: skipped
    LeftOut leftOut;
    auto list = elements(document(page, leftOut));
    ASSERT_EQ(list.size(), 1u);
    const auto& box = list.at(0);
    EXPECT_EQ(box.at("fontSize").to_number<double>(), 33);
    EXPECT_EQ(box.at("boxW").to_number<double>(), 184);
    EXPECT_EQ(box.at("boxH").to_number<double>(), 55);
    EXPECT_EQ(box.at("text").as_string(), "0123456789");
    EXPECT_EQ(point(box, 2), std::make_pair(820.0 + 184, 820.0 + 55));
}

TEST(PageFile, WritesStrokeStylesAsTheApplicationDraws) {
    const struct {
        onenote::InkStroke in;
        double opacity, size;
        bool tip;
    } cases[] = {
        {stroke({{0, 0}, {1, 1}, {2, 1}}, 0.01, 1, true), 0.4, 2.2, true},
        {stroke({{0, 0}}, 0.01, 0.5, true), 0.5, 2.2, true},
        {stroke({{0, 0}}, 0.001, 0.01), 0.05, 1, false},
    };
    for (const auto& c : cases) {
        Page page;
        page.ink.push_back(c.in);
        LeftOut leftOut;
        auto ink = elements(document(page, leftOut)).at(0).as_object();
        EXPECT_EQ(ink.at("opacity").to_number<double>(), c.opacity);
        EXPECT_EQ(ink.at("size").to_number<double>(), c.size);
        EXPECT_EQ(ink.contains("tip"), c.tip);
    }
}

TEST(PageFile, OrdersBackgroundsFirstAndCountsUnshownPictures) {
    Page page;
    page.images = {{0, 0, 1, 1, kPng, ".png", false, false, "A red barn"},
                   {0, 0, 1, 1, kPng, ".emf", false, false},
                   {0, 0, 8, 11, kPng, ".png", true, false},
                   {0, 0, 8, 11, kPng, ".jpg", true, false},
                   {0, 0, 1, 1, kPng, ".emf", false, false}};
    page.ink.push_back(stroke({{0, 16}}));
    LeftOut leftOut;
    auto doc = document(page, leftOut);
    auto list = elements(doc);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.at(0).at("src").as_string(), "data:image/jpeg;base64,iVBORw==");
    EXPECT_TRUE(list.at(1).at("bg").as_bool());
    EXPECT_FALSE(list.at(2).as_object().contains("bg"));
    EXPECT_EQ(list.at(2).at("alt").as_string(), "A red barn");  // the picture's description
    EXPECT_FALSE(list.at(1).as_object().contains("alt"));
    EXPECT_EQ(list.at(3).at("shape").as_string(), "freehand");
    EXPECT_EQ(leftOut[onenote_import::kUnshownPictures], 2);
    // 16 inches of content: 16.5 × 220 − 3200 = 430 page units more.
    EXPECT_EQ(doc.at("pageExtra").at(0).to_number<double>(), 430);
}

TEST(PageFile, LeavesOutWhatIsNotFiniteAndCountsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
    Page page;
    page.ink.push_back(stroke({{1, 1}, {nan, 2}, {2, 2}}));  // keeps two points
    page.ink.push_back(stroke({{inf, 1}, {nan, nan}}));      // nothing left: left out
    page.images.push_back({nan, 0, 1, 1, kPng, ".png", false, false});
    page.texts.push_back({1, inf, 0, {"text"}, {}, {}, {}});
    LeftOut leftOut;
    auto doc = onenote_import::pageDocument(page, leftOut);
    auto list = boost::json::parse(doc.json).at("strokesByPage").at(0).as_array();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0).at("points").as_array().size(), 2u);
    EXPECT_EQ(doc.strokes, 1);
    EXPECT_EQ(leftOut[onenote_import::kDamagedItems], 3);
}

TEST(PageFile, EscapesTextAndZipsOneDeflateEntry) {
    Page page;
    page.texts.push_back({0, 0, 0, {"<b>&\xe2\x80\xa8"}, {}, {}, {}});
    LeftOut leftOut;
    auto file = onenote_import::buildJotwick(page, leftOut);
    ASSERT_TRUE(file);

    zip_error_t error;
    zip_source_t* source = zip_source_buffer_create(file->bytes.data(), file->bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    zip_stat_index(archive, 0, 0, &stat);
    EXPECT_STREQ(stat.name, "strokes.json");
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    std::string json(stat.size, '\0');
    zip_file_t* entry = zip_fopen_index(archive, 0, 0);
    zip_fread(entry, json.data(), json.size());
    zip_fclose(entry);
    zip_close(archive);
    EXPECT_NE(json.find(R"("text":"\u003cb\u003e\u0026\u2028")"), std::string::npos) << json;
}

TEST(HundredthsText, WritesWhatTheJsonWriterWrites) {
    const auto writerText = [](double v) {
        json::Writer w;
        w.value(v);
        return std::move(w).str();
    };
    std::vector<double> values = {0,         -0.0,  0.01,  -0.01, 0.1,     0.5,     -0.5, 1,    10,  99999.99,
                                  -99999.99, 10000, 20000, 90000, 12345.6, 1667.48, 600,  0.07, 3.3, 2.675};
    // Every rounded value from -100000 to 100000 in steps that pass through all last digits.
    for (std::int64_t k = -9999999; k < 10000000; k += 997) values.push_back(static_cast<double>(k) / 100);
    int covered = 0;
    for (double v : values) {
        const double rounded = onenote_import::round2(v);
        std::array<char, 16> buffer;
        auto text = onenote_import::hundredthsText(rounded, buffer);
        ASSERT_TRUE(text) << rounded;
        EXPECT_EQ(*text, writerText(rounded)) << rounded;
        ++covered;
    }
    EXPECT_GT(covered, 20000);
    // Values it does not cover: the writer's form applies.
    for (double v : {100000.0, -100000.0, 1e6, 1.005, 0.001, 1e-9, std::nan(""),
                     std::numeric_limits<double>::infinity()}) {
        std::array<char, 16> buffer;
        EXPECT_FALSE(onenote_import::hundredthsText(v, buffer)) << v;
    }
}

}  // namespace

namespace {

using onenote_import::kLargeAttachments;

TEST(PageFile, WritesLinksCellsAndAttachments) {
    Page page;
    onenote::Text link{1, 1, 6, {"see docs now"}, {{"docs", "https://d.example/?a=1&b=2"}}, {}, {}};
    onenote::Text table{1, 2, 0, {"ab  |  c", "d  |  "}, {}, {{"ab", "c"}, {"d", ""}}, {}};
    page.texts = {link, table};
    const std::vector<std::uint8_t> docx = {'P', 'K', 3, 4, 0};
    const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F'};
    const std::vector<std::uint8_t> large((std::size_t{50} << 20) + 1, 0);
    page.files = {{"..\\evil/notes.docx", docx, 1, 3},
                  {"report.pdf", pdf, 1, 4},  // written beside the page, not in it
                  {"song.mp3", large, 1, 5}};
    LeftOut leftOut;
    const std::string json = onenote_import::pageDocument(page, leftOut).json;
    const auto doc = boost::json::parse(json).as_object();
    const auto list = elements(doc);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(0).at("links"),
              boost::json::parse(R"([{"href":"https://d.example/?a=1&b=2","text":"docs"}])"));
    EXPECT_FALSE(list.at(0).as_object().contains("cells"));
    // The grid: columns as wide as their longest cell (2 and 1 characters), one line per row.
    EXPECT_EQ(list.at(1).at("cells"), boost::json::parse(R"([["ab","c"],["d",""]])"));
    EXPECT_EQ(list.at(1).at("text"), "ab  |  c\nd  |");
    EXPECT_EQ(list.at(1).at("boxW").to_number<double>(), (35 + 12) + (18 + 12));
    EXPECT_EQ(list.at(1).at("boxH").to_number<double>(), 2 * (43 + 12));
    EXPECT_EQ(point(list.at(1), 2), std::make_pair(820.0 + 77, 1040.0 + 110));
    EXPECT_EQ(doc.at("attachments"), boost::json::parse(R"([{"data":"UEsDBAA=","name":"notes.docx","type":)"
                                                        R"("application/vnd.openxmlformats-officedocument.)"
                                                        R"(wordprocessingml.document","x":820,"y":1260}])"));
    EXPECT_EQ(leftOut[kLargeAttachments], 1);
    // Keys in ascending byte order, as everywhere in the document.
    EXPECT_LT(json.find("\"attachments\""), json.find("\"blankPageCount\""));
    EXPECT_NE(json.find(R"("boxW":77,"cells":[["ab","c"],["d",""]],"color")"), std::string::npos);
    EXPECT_NE(json.find("\"fontSize\":33,\"links\":[{\"href\""), std::string::npos);
}

// A table's column widths become "colW" in page units and its box's width; its rows take the
// heights the page model gave them, or else wrap their cells' text within the columns.
TEST(PageFile, WritesTableColumnsBordersAndShading) {
    using Shade = std::optional<std::uint32_t>;
    struct Case {
        onenote::Text table;
        const char* keys;  // "borders", "colW" and "shade" as written, or absent
        double boxW, boxH;
    } cases[] = {
        {{.lines = {"a  |  b", "c  |  "},
          .cells = {{"a", "b"}, {"c", ""}},
          .colW = {1, 0.5},
          .rowH = {0.5, 0.25},
          .borders = false,
          .shade = {{0x112233, std::nullopt}, {std::nullopt, std::nullopt}}},
         R"({"borders":false,"colW":[220,110],"shade":[["#112233",null],[null,null]]})",
         330,
         110 + 55},
        // Twelve characters fit in the column: the cell takes two lines.
        {{.lines = {"aaaa bbbb cccc dddd"},
          .cells = {{"aaaa bbbb cccc dddd"}},
          .colW = {1},
          .shade = {{Shade{}}}},
         R"({"colW":[220]})",
         220,
         86 + 12},
        {{.lines = {"ab"}, .cells = {{"ab"}}}, "{}", 35 + 12, 43 + 12},
    };
    for (const Case& c : cases) {
        Page page;
        page.texts = {c.table};
        LeftOut leftOut;
        const auto box = elements(document(page, leftOut)).at(0).as_object();
        boost::json::object keys;
        for (const char* key : {"borders", "colW", "shade"})
            if (box.contains(key)) keys[key] = box.at(key);
        EXPECT_EQ(keys, boost::json::parse(c.keys).as_object()) << c.keys;
        EXPECT_EQ(box.at("boxW").to_number<double>(), c.boxW) << c.keys;
        EXPECT_EQ(box.at("boxH").to_number<double>(), c.boxH) << c.keys;
    }
}

// A text box keeps its paragraphs whole: "text" joins them with line feeds, and "paras" gives
// them with their formats when any of them has one.
TEST(PageFile, WritesParagraphsWithTheirFormats) {
    using onenote::Align;
    using onenote::ParagraphFormat;
    using onenote::RunFormat;
    const RunFormat bold{.bold = true}, defaults{.font = "Calibri", .points = 11};
    const RunFormat styled{
        .italic = true, .font = "Arial", .points = 14, .color = 0x336699, .highlight = 0xFFFF00};
    struct Case {
        std::vector<std::string> lines;
        std::vector<ParagraphFormat> formats;
        std::string text;
        const char* paras;  // null: no "paras"
    } cases[] = {
        {{"plain", "two"}, {{}, {}}, "plain\ntwo", nullptr},
        {{"default font"}, {{.runs = {{12, defaults, ""}}}}, "default font", nullptr},
        {{"B docs it"},
         {{.runs = {{2, bold, ""}, {6, {}, "https://d.example"}, {9, styled, ""}}}},
         "B docs it",
         R"([{"runs":[{"b":true,"t":"B "},{"href":"https://d.example","t":"docs"},)"
         R"({"color":"#336699","font":"Arial","i":true,"mark":"#ffff00","size":42.78,"t":" it"}]}])"},
        {{"Title", "line\nbreak", "item", ""},
         {{.style = "h1", .align = Align::center},
          {.indent = 1, .list = onenote::ListItem{.numbered = true, .format = "a.", .start = 3}},
          {.align = Align::right,
           .list = onenote::ListItem{.glyph = "\u2022"},
           .tag = onenote::NoteTag{.checkable = true, .done = true, .doneAt = 1700000000}},
          {}},
         "Title\nline\nbreak\nitem",
         R"([{"align":"center","runs":[{"t":"Title"}],"style":"h1"},)"
         R"({"indent":1,"list":{"format":"a.","start":3,"type":"number"},"runs":[{"t":"line\nbreak"}]},)"
         R"({"align":"right","list":{"glyph":"•","type":"bullet"},"runs":[{"t":"item"}],)"
         R"("tag":{"done":true,"doneAt":"2023-11-14T22:13:20Z","type":"todo"}}])"},
        // The blank end is cut from the last run too.
        {{"", "end  "},
         {{}, {.runs = {{5, bold, ""}}}},
         "\nend",
         R"([{"runs":[]},{"runs":[{"b":true,"t":"end"}]}])"},
        {{"a", "b"},
         {{.tag = onenote::NoteTag{.label = "Important"}},
          {.tag = onenote::NoteTag{.label = "Remember for later", .shape = 13}}},
         "a\nb",
         R"([{"runs":[{"t":"a"}],"tag":{"type":"important"}},)"
         R"({"runs":[{"t":"b"}],"tag":{"label":"Remember for later","shape":13,"type":"tag"}}])"},
    };
    for (const Case& c : cases) {
        Page page;
        page.texts.push_back({1, 1, 0, c.lines, {}, {}, c.formats});
        LeftOut leftOut;
        const auto box = elements(document(page, leftOut)).at(0).as_object();
        EXPECT_EQ(box.at("text").as_string(), c.text);
        if (c.paras)
            EXPECT_EQ(box.at("paras"), boost::json::parse(c.paras)) << c.text;
        else
            EXPECT_FALSE(box.contains("paras")) << c.text;
        // The rule that ties them: "text" is the paragraphs' runs joined with line feeds.
        if (!c.paras) continue;
        std::string joined;
        for (const auto& para : box.at("paras").as_array()) {
            if (&para != &box.at("paras").as_array().front()) joined += '\n';
            for (const auto& run : para.at("runs").as_array()) joined += run.at("t").as_string();
        }
        EXPECT_EQ(joined, c.text);
    }
}

// A table's cells with formatted paragraphs are written as "cellParas" (null for a plain
// cell), before "cells", which keep the cells' texts; a table without any writes none.
TEST(PageFile, WritesTheParagraphsOfFormattedCells) {
    using onenote::CellParagraph;
    const onenote::RunFormat bold{.bold = true};
    onenote::Text table{.lines = {"Bold  |  x"}, .cells = {{"Bold", "x"}}};
    table.cellParas = {{{CellParagraph{"Bold", {.runs = {{4, bold, ""}}}}}, {CellParagraph{"x"}}}};
    onenote::Text plain = table;
    plain.cellParas = {{{CellParagraph{"Bold"}}, {CellParagraph{"x"}}}};
    Page page;
    page.texts = {table, plain};
    LeftOut leftOut;
    const boost::json::array list = elements(document(page, leftOut));
    const auto& rich = list.at(0).as_object();
    EXPECT_EQ(rich.at("cellParas"), boost::json::parse(R"([[[{"runs":[{"b":true,"t":"Bold"}]}],null]])"));
    EXPECT_EQ(rich.at("cells"), boost::json::parse(R"([["Bold","x"]])"));
    const std::string json = boost::json::serialize(rich);
    EXPECT_LT(json.find("\"cellParas\""), json.find("\"cells\""));  // keys in ascending byte order
    EXPECT_FALSE(list.at(1).as_object().contains("cellParas"));
}

// An outline with a width gives its box that width to wrap at; the box is as tall as the
// wrapped lines, and no line feed is stored for a wrap.
TEST(PageFile, OutlineWidthBecomesTheWrapWidth) {
    Page page;
    const std::string para = "aaaa bbbb cccc dddd eeee ffff gggg hhhh";  // 39 characters
    page.texts.push_back({1, 1, 1, {para, "x"}, {}, {}, {{}, {.indent = 1}}});
    page.texts.push_back({1, 3, 0, {para}, {}, {}});
    LeftOut leftOut;
    const auto list = elements(document(page, leftOut));
    const auto& wrapped = list.at(0);
    EXPECT_EQ(wrapped.at("wrapW").to_number<double>(), 220);
    EXPECT_EQ(wrapped.at("boxW").to_number<double>(), 232);
    // 220 / (33 * 0.52) = 12 characters a line: two words on each of four lines, then "x".
    EXPECT_EQ(wrapped.at("boxH").to_number<double>(), std::ceil(5 * 33 * 1.3) + 12);
    EXPECT_EQ(wrapped.at("text").as_string(), para + "\nx");
    // Without a width, the box is as wide as its longest line, as before.
    const auto& plain = list.at(1).as_object();
    EXPECT_FALSE(plain.contains("wrapW"));
    EXPECT_EQ(plain.at("boxW").to_number<double>(), std::ceil(39 * 33 * 0.52) + 12);
    EXPECT_FALSE(plain.contains("paras"));
}

// The attached file's name is offered for download as a name, never as a path.
TEST(PageFile, AttachmentNamesAndTypes) {
    struct Case {
        std::string name, wantName, wantType;
    } cases[] = {
        {"a/b\\c.MP3", "c.MP3", "audio/mpeg"},
        {"..", "attachment", "application/octet-stream"},
        {"tab\there.txt", "tabhere.txt", "text/plain"},
        {"noext", "noext", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        Page page;
        const std::vector<std::uint8_t> data = {1};
        page.files = {{c.name, data, 0, 0}};
        LeftOut leftOut;
        const auto doc = document(page, leftOut);
        const auto& a = doc.at("attachments").at(0);
        EXPECT_EQ(a.at("name"), c.wantName.c_str()) << c.name;
        EXPECT_EQ(a.at("type"), c.wantType.c_str()) << c.name;
    }
}

struct Box {
    double x0, y0, x1, y1;
    bool table = false;
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool holds(const Box& o) const { return x0 <= o.x0 && o.x1 <= x1 && y0 <= o.y0 && o.y1 <= y1; }
};

// What each text box and each picture in front of the background takes on the page.
void boxesOf(const boost::json::array& list, std::vector<Box>& texts, std::vector<Box>& pictures) {
    for (const auto& e : list) {
        const auto& o = e.as_object();
        const auto [x, y] = point(e, 0);
        if (o.contains("text")) {
            texts.push_back({x, y, x + o.at("boxW").to_number<double>(), y + o.at("boxH").to_number<double>(),
                             o.contains("cells")});
        } else if (o.at("shape") == "image" && !o.contains("bg")) {
            const auto [x1, y1] = point(e, 1);
            pictures.push_back({x, y, x1, y1});
        }
    }
}

// On the sample page "OneNote: one place…", pictures and tables stand between the paragraphs
// of its outlines: no text box may be drawn over another or over a picture, but a table holds
// the pictures of its cells.
TEST(PageFile, SamplePageReadsCleanly) {
    const auto path = std::filesystem::path(SKEIN_FIXTURES_DIR) / "onenote" / "desktop" / "testOneNote1.one";
    ASSERT_TRUE(std::filesystem::exists(path)) << "the OneNote sample " << path << " is missing";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    auto store = onenote::ParseStore(bytes);
    ASSERT_TRUE(store);
    auto section = onenote::ParseSection(*store, "testOneNote1.one");
    ASSERT_TRUE(section);
    const Page& page = section->pages.at(0);
    ASSERT_EQ(page.title, "OneNote: one place for all of your notes");
    LeftOut leftOut;
    const std::string json = onenote_import::pageDocument(page, leftOut).json;
    EXPECT_EQ(json.find("HYPERLINK"), std::string::npos);
    std::vector<Box> texts, pictures;
    boxesOf(elements(boost::json::parse(json).as_object()), texts, pictures);
    ASSERT_GE(texts.size(), 5u);
    ASSERT_EQ(pictures.size(), 15u);  // 12 of them in tables' cells
    std::size_t inTables = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(texts[i].meets(texts[j])) << i << " " << j;
        for (std::size_t j = 0; j < pictures.size(); ++j) {
            const bool held = texts[i].table && texts[i].holds(pictures[j]);
            inTables += held;
            EXPECT_TRUE(held || !texts[i].meets(pictures[j])) << "text " << i << " picture " << j;
        }
    }
    EXPECT_EQ(inTables, 12u);
}

}  // namespace
