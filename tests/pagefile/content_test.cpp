#include "pagefile/content.h"

#include <gtest/gtest.h>

namespace pagefile {
namespace {

// A page document with `elements` on its first sheet.
std::string page(std::string_view elements, std::string_view more = "") {
    return std::string(R"({"version":1,)") + std::string(more) + R"("strokesByPage":[[)" +
           std::string(elements) + "]]}";
}

Page read(const std::string& document) {
    Result<Page> content = readContent(document);
    EXPECT_TRUE(content.has_value()) << document;
    return content.value_or(Page{});
}

TextBox onlyBox(const Page& content) {
    EXPECT_EQ(content.elements.size(), 1u);
    if (content.elements.size() != 1 || !std::holds_alternative<TextBox>(content.elements[0])) return {};
    return std::get<TextBox>(content.elements[0]);
}

TEST(PageContent, ReadsTheWorkedExampleOfTheRichTextNotes) {
    const Page content = read(page(R"({
      "points": [{"x":600,"y":600},{"x":1240,"y":600},{"x":1240,"y":760},{"x":600,"y":760}],
      "boxW": 640, "boxH": 160, "wrapW": 616,
      "color": "#1a1a2e", "fontSize": 33, "opacity": 1, "size": 1, "smooth": false,
      "text": "Packing\nPassport and tickets\nCharger",
      "paras": [
        {"style": "h2", "runs": [{"t": "Packing"}]},
        {"tag": {"type": "todo", "done": false},
         "runs": [{"t": "Passport", "b": true}, {"t": " and "}, {"t": "tickets", "href": "https://example.com/trip"}]},
        {"tag": {"type": "todo", "done": true, "doneAt": "2027-01-04T09:30:00Z"}, "runs": [{"t": "Charger"}]}
      ]})",
                                   R"("pageDate":"Tuesday, 27. October 2020","pageTime":"11:47",)"));
    EXPECT_EQ(content.pageDate, "Tuesday, 27. October 2020");
    EXPECT_EQ(content.pageTime, "11:47");
    const TextBox box = onlyBox(content);
    EXPECT_EQ(box.at.x, 600);
    EXPECT_EQ(box.at.y, 600);
    ASSERT_EQ(box.paragraphs.size(), 3u);
    EXPECT_EQ(box.paragraphs[0].style, Style::h2);
    EXPECT_EQ(box.paragraphs[0].tag.type, TagType::none);
    const Paragraph& passport = box.paragraphs[1];
    EXPECT_EQ(passport.tag.type, TagType::todo);
    EXPECT_FALSE(passport.tag.done);
    ASSERT_EQ(passport.runs.size(), 3u);
    EXPECT_TRUE(passport.runs[0].bold);
    EXPECT_FALSE(passport.runs[1].bold);
    EXPECT_EQ(passport.runs[2].href, "https://example.com/trip");
    EXPECT_TRUE(box.paragraphs[2].tag.done);
    EXPECT_EQ(box.paragraphs[2].text(), "Charger");
}

// Each of these boxes is read as its plain text, one paragraph per line.
TEST(PageContent, ReadsBoxesWhoseParagraphsDoNotCountAsPlainText) {
    const char* cases[] = {
        R"("paras":[{"runs":[{"t":"a"}]},{"runs":[{"t":"c"}]}])",     // says other text
        R"("paras":[{"runs":[{"t":"a"}]}])",                          // says less
        R"("paras":"a\nb")",                                          // not a list
        R"("paras":[{"runs":[{"t":"a"}]},"b"])",                      // not a paragraph object
        R"("paras":[{"runs":[{"t":"a"}]},{"style":"h1"}])",           // no runs
        R"("paras":[{"runs":[{"t":"a"}]},{"runs":[{"text":"b"}]}])",  // a run without "t"
        R"("paras":[{"runs":[{"t":"a"}]},{"runs":[{"t":7}]}])",       // a "t" that is no text
        R"("paras":[{"runs":[{"t":"a"}]},{"runs":{"t":"b"}}])",       // runs not a list
        R"("paras":[])",
        R"("paras":null)",
    };
    for (const char* paras : cases) {
        const TextBox box = onlyBox(read(page(std::string(R"({"text":"a\nb",)") + paras + "}")));
        ASSERT_EQ(box.paragraphs.size(), 2u) << paras;
        EXPECT_EQ(box.paragraphs[0].text(), "a") << paras;
        EXPECT_EQ(box.paragraphs[1].text(), "b") << paras;
        EXPECT_EQ(box.paragraphs[1].style, Style::p) << paras;
        EXPECT_EQ(box.paragraphs[1].runs.size(), 1u) << paras;
    }
}

// Keys of the wrong type or value fall back to their defaults; the paragraphs still count.
TEST(PageContent, IgnoresMalformedFormattingKeys) {
    const TextBox box = onlyBox(read(page(R"({"text":"x","paras":[{"runs":[{"t":"x","b":"yes","i":1,
        "u":true,"font":3,"href":{"to":"x"}}],"style":"h9","align":7,"indent":-2,"list":"bullet",
        "tag":["todo"],"future":{"kept":true}}]})")));
    ASSERT_EQ(box.paragraphs.size(), 1u);
    const Paragraph& p = box.paragraphs[0];
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_FALSE(p.runs[0].bold);
    EXPECT_FALSE(p.runs[0].italic);
    EXPECT_TRUE(p.runs[0].underline);
    EXPECT_EQ(p.runs[0].font, "");
    EXPECT_EQ(p.runs[0].href, "");
    EXPECT_EQ(p.style, Style::p);
    EXPECT_EQ(p.align, Align::left);
    EXPECT_EQ(p.indent, 0);
    EXPECT_EQ(p.list.type, ListType::none);
    EXPECT_EQ(p.tag.type, TagType::none);
}

TEST(PageContent, ReadsListsAndTags) {
    const TextBox box = onlyBox(read(page(R"({"text":"a\nb\nc\nd","paras":[
        {"runs":[{"t":"a"}],"list":{"type":"number","format":"a.","start":3},"indent":1,"align":"center"},
        {"runs":[{"t":"b"}],"list":{"type":"number","format":"1-"}},
        {"runs":[{"t":"c"}],"list":{"type":"bullet","glyph":"•"},"tag":{"type":"tag","label":"Later"}},
        {"runs":[{"t":"d"}],"tag":{"type":"question"}}]})")));
    ASSERT_EQ(box.paragraphs.size(), 4u);
    const Paragraph &a = box.paragraphs[0], &b = box.paragraphs[1], &c = box.paragraphs[2];
    EXPECT_EQ(a.list.type, ListType::number);
    EXPECT_EQ(a.list.format, "a.");
    EXPECT_EQ(a.list.start, 3);
    EXPECT_EQ(a.indent, 1);
    EXPECT_EQ(a.align, Align::center);
    EXPECT_EQ(b.list.format, "1.");  // an unknown format
    EXPECT_EQ(b.list.start, 0);
    EXPECT_EQ(c.list.type, ListType::bullet);
    EXPECT_EQ(c.tag.type, TagType::other);
    EXPECT_EQ(c.tag.label, "Later");
    EXPECT_EQ(box.paragraphs[3].tag.type, TagType::question);
}

// Paragraphs as text, links as "[text](target)", one line each.
std::string described(const std::vector<Paragraph>& paragraphs, std::string_view between = "\n") {
    std::string out;
    for (const Paragraph& paragraph : paragraphs) {
        if (&paragraph != &paragraphs.front()) out += between;
        for (const Run& run : paragraph.runs)
            out += run.href.empty() ? run.text : "[" + run.text + "](" + run.href + ")";
    }
    return out;
}

// A table's rows, one line each, cells parted by " | ".
std::string described(const std::vector<std::vector<Paragraph>>& rows) {
    std::string out;
    for (const auto& row : rows) out += (out.empty() ? "" : "\n") + described(row, " | ");
    return out;
}

TEST(PageContent, ReadsTablesWhoseCellsSayTheText) {
    const std::string table = R"({"text":"a  |  b\nc\nd  |  ","cells":[["a","b"],["c\nd",""]]})";
    const TextBox box = onlyBox(read(page(table)));
    EXPECT_EQ(described(box.cells), "a | b\nc\nd | ");
    ASSERT_EQ(box.cells.size(), 2u);
    EXPECT_EQ(box.cells[1][0].runs.size(), 1u);  // line feeds stay in the cell's one run
    EXPECT_TRUE(box.cells[1][1].runs.empty());
    for (const char* other : {R"({"text":"a | b\nc","cells":[["a","b"],["c"]]})",
                              R"({"text":"a  |  b\nc","cells":[["a","b"],"c"]})",
                              R"({"text":"a  |  b\nc","cells":[["a","b"],[3]]})"})
        EXPECT_TRUE(onlyBox(read(page(other))).cells.empty()) << other;
}

// The "links" of older imports: the first occurrence of each link's text after the link
// before it (or else anywhere), in the box's lines or a table's cells.
TEST(PageContent, MakesLinksOfOlderImportsIntoRuns) {
    const struct {
        const char* box;
        const char* lines;
        const char* cells;
    } cases[] = {
        {R"("text":"see docs here","links":[{"text":"docs","href":"https://d"}])",
         "see [docs](https://d) here", ""},
        {R"("text":"a b a b","links":[{"text":"a","href":"https://1"},{"text":"a","href":"https://2"}])",
         "[a](https://1) b [a](https://2) b", ""},
        {R"("text":"x\ny x","links":[{"text":"y","href":"https://y"},{"text":"x","href":"https://x"}])",
         "x\n[y](https://y) [x](https://x)", ""},
        {R"("text":"a b","links":[{"text":"b","href":"https://b"},{"text":"a","href":" mailto:a@b.c "}])",
         "[a](mailto:a@b.c) [b](https://b)", ""},
        {R"("text":"a a","links":[{"text":"a","href":"javascript:x"},{"text":"a","href":"https://a"}])",
         "[a](https://a) a", ""},
        {R"("text":"abc","links":[{"text":"abc","href":"https://1"},{"text":"b","href":"https://2"}])",
         "[abc](https://1)", ""},
        {R"("text":"a\nb","links":[{"text":"a\nb","href":"https://x"},{"text":"zz","href":"https://x"},3,)"
         R"({"href":"https://x"},{"text":"","href":"https://x"},{"text":"a","href":7}])",
         "a\nb", ""},
        {R"("text":"a","paras":[{"runs":[{"t":"a"}]}],"links":[{"text":"a","href":"https://a"}])", "a", ""},
        {R"("text":"a","links":{"text":"a","href":"https://a"})", "a", ""},
        {R"("text":"a  |  b\nc b","cells":[["a","b"],["c b"]],"links":[{"text":"b","href":"https://1"},)"
         R"({"text":"b","href":"https://2"},{"text":"c","href":"https://3"}])",
         "a  |  b\nc b", "a | [b](https://1)\n[c](https://3) [b](https://2)"},
        {R"("text":"a  |  b","cells":[["a","b"]],"paras":[{"runs":[{"t":"a  |  b"}]}],)"
         R"("links":[{"text":"b","href":"https://b"}])",
         "a  |  b", "a | [b](https://b)"},
    };
    for (const auto& c : cases) {
        const TextBox box = onlyBox(read(page(std::string("{") + c.box + "}")));
        EXPECT_EQ(described(box.paragraphs), c.lines) << c.box;
        EXPECT_EQ(described(box.cells), c.cells) << c.box;
    }
}

TEST(PageContent, ReadsElementsInReadingOrderWithPicturesFilesAndInk) {
    const std::string elements =
        R"({"text":"lower right","points":[{"x":500,"y":300}]},)"
        R"({"shape":"freehand","points":[{"x":1,"y":1},{"x":2,"y":2}]},)"
        R"({"shape":"image","points":[{"x":40,"y":300},{"x":10,"y":100}],"src":"data:image/png;base64,iVBORw=="},)"
        R"({"shape":"image","points":[{"x":0,"y":0}],"src":"data:text/html;base64,PGI+"},)"
        R"({"shape":"image","points":[{"x":0,"y":0}],"src":"data:image/png;base64,@@@"},)"
        R"({"text":"top","points":[{"x":900,"y":20}]},)"
        R"({"text":"lower left","points":[{"x":100,"y":300}]},)"
        R"({"shape":"text","text":"no points"},)"
        R"({"shape":"line","points":[{"x":1,"y":1}]},)"
        R"("not an element")";
    const std::string files =
        R"("attachments":[{"data":"aGk=","name":"../notes.txt","type":"text/plain","x":5,"y":200},)"
        R"({"data":"aGk=","name":"no place"},{"data":7,"x":1,"y":1}],)";
    const Page content = read(page(elements, files));
    EXPECT_EQ(content.inkStrokes, 2);
    std::vector<std::string> order;
    for (const Element& element : content.elements) {
        if (const auto* box = std::get_if<TextBox>(&element)) order.push_back(box->text);
        if (const auto* picture = std::get_if<Picture>(&element)) {
            order.push_back("picture " + picture->mime);
            EXPECT_EQ(picture->bytes, "\x89PNG");
            EXPECT_EQ(picture->at.x, 10);
            EXPECT_EQ(picture->w, 30);
            EXPECT_EQ(picture->h, 200);
        }
        if (const auto* file = std::get_if<Attachment>(&element)) {
            order.push_back("file " + file->name);
            EXPECT_EQ(file->bytes, "hi");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"no points", "top", "picture image/png", "file ../notes.txt",
                                               "lower left", "lower right"}));

    Result<Page> textOnly = readContent(page(elements, files), {.files = false});
    ASSERT_TRUE(textOnly.has_value());
    EXPECT_EQ(textOnly->elements.size(), 4u);
    EXPECT_EQ(textOnly->inkStrokes, 2);
    for (const Element& element : textOnly->elements)
        EXPECT_FALSE(std::get<TextBox>(element).paragraphs.empty());
    Result<Page> richOnly = readContent(page(elements + R"(,{"text":"r","paras":[{"runs":[{"t":"r"}]}]})"),
                                        {.files = false, .plainParagraphs = false});
    ASSERT_TRUE(richOnly.has_value());
    ASSERT_EQ(richOnly->elements.size(), 5u);
    for (const Element& element : richOnly->elements) {
        const TextBox& box = std::get<TextBox>(element);
        EXPECT_EQ(box.paragraphs.size(), box.text == "r" ? 1u : 0u) << box.text;
    }
}

TEST(PageContent, RefusesOnlyDocumentsThatAreNoObject) {
    for (const char* document : {"[1]", "{", "\"text\""}) EXPECT_FALSE(readContent(document)) << document;
    for (const char* document : {"{}", R"({"strokesByPage":7})", R"({"strokesByPage":[7,[null]]})"}) {
        Result<Page> content = readContent(document);
        ASSERT_TRUE(content.has_value()) << document;
        EXPECT_TRUE(content->elements.empty()) << document;
    }
}

}  // namespace
}  // namespace pagefile
