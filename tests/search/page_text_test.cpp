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
        Result<std::vector<TextBox>> boxes = pageTextBoxes(pageFile(document, level));
        ASSERT_TRUE(boxes.has_value()) << boxes.error().message;
        ASSERT_EQ(boxes->size(), 2u);
        EXPECT_EQ((*boxes)[0].element, 1);
        EXPECT_EQ((*boxes)[0].text, "Grüße\naus Köln");
        EXPECT_EQ((*boxes)[1].element, 3);
        EXPECT_EQ((*boxes)[1].text, "no shape given");
    }
}

TEST(PageText, EmptyPagesHaveNoTextBoxes) {
    for (const char* document : {R"({"strokesByPage":[[]]})", R"({"strokesByPage":[]})", "{}"}) {
        Result<std::vector<TextBox>> boxes = pageTextBoxes(pageFile(document));
        ASSERT_TRUE(boxes.has_value()) << document;
        EXPECT_TRUE(boxes->empty()) << document;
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
    for (const std::string& bytes : cases) EXPECT_FALSE(pageTextBoxes(bytes).has_value()) << bytes.size();
}

}  // namespace
}  // namespace search
