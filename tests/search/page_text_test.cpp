#include "search/page_text.h"

#include <gtest/gtest.h>

#include "pagefile/write.h"

namespace search {
namespace {

std::string pageFile(std::string_view document, int level = 6) {
    Result<std::string> zip = pagefile::writeDocument(document, level);
    EXPECT_TRUE(zip.has_value());
    return zip.value_or("");
}

TEST(PageText, PicksTheTextElementsOfTheFirstSheetWithTheirIndex) {
    const std::string document =
        R"({"version":1,"strokesByPage":[[)"
        R"({"shape":"freehand","points":[]},)"
        R"({"shape":"text","text":"Grüße\naus Köln","boxW":100,"future":{"kept":true}},)"
        R"({"shape":"image","text":"not a text box"},)"
        R"({"text":"no shape given"},)"
        R"({"shape":"text","text":7}],)"
        R"([{"shape":"text","text":"second sheet"}]]})";
    for (int level : {0, 6}) {
        Result<PageText> text = readPageText(pageFile(document, level));
        ASSERT_TRUE(text.has_value()) << text.error().message;
        const std::vector<TextBox>* boxes = &text->boxes;
        ASSERT_EQ(boxes->size(), 2u);
        EXPECT_EQ((*boxes)[0].element, 1);
        EXPECT_EQ((*boxes)[0].text, "Grüße\naus Köln");
        EXPECT_EQ((*boxes)[1].element, 3);
        EXPECT_EQ((*boxes)[1].text, "no shape given");
    }
}

TEST(PageText, TakesTheOpenToDosOfEverySheetAndTheBoxesOfTheFirst) {
    const std::string document =
        R"({"strokesByPage":[[{"text":"a\nb","paras":[{"runs":[{"t":"a"}],"tag":{"type":"todo"}},)"
        R"({"runs":[{"t":"b"}],"tag":{"type":"todo","done":true}}]}],)"
        R"([{"text":"x"},{"text":"c","paras":[{"runs":[{"t":"c"}],"tag":{"type":"todo","done":false}}]},)"
        R"({"text":"d!","paras":[{"runs":[{"t":"d"}],"tag":{"type":"todo"}}]}]]})";
    Result<PageText> text = pageText(document);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->boxes.size(), 1u);
    EXPECT_EQ(text->boxes[0].text, "a\nb");
    ASSERT_EQ(text->todos.size(), 2u);  // "d" says other than its box's text: no to-do
    EXPECT_EQ(text->todos[0].text, "a");
    EXPECT_EQ(text->todos[1].text, "c");
    EXPECT_EQ(text->todos[1].sheet, 1);
    EXPECT_EQ(text->todos[1].element, 1);
}

TEST(PageText, EmptyPagesHaveNoTextBoxes) {
    for (const char* document : {R"({"strokesByPage":[[]]})", R"({"strokesByPage":[]})", "{}"}) {
        Result<PageText> text = readPageText(pageFile(document));
        ASSERT_TRUE(text.has_value()) << document;
        EXPECT_TRUE(text->boxes.empty()) << document;
    }
}

// Damaged archives are the zip reader's and the page file reader's tests; here a damaged
// archive and damaged documents.
TEST(PageText, DamagedFilesAreErrors) {
    const std::string cases[] = {
        "not a zip at all, but long enough to hold an end record",
        pageFile(R"({"strokesByPage":[[{"text":"x"}]])"),  // the document is cut short
        pageFile("[1,2]"),
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(readPageText(bytes).has_value()) << bytes.size();
}

}  // namespace
}  // namespace search
