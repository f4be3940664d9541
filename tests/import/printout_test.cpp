// Printout pictures and EMF pictures of imported pages.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <iterator>

#include "import/page_file.h"
#include "onenote/notebook.h"

namespace {

using onenote::Page;
using onenote_import::LeftOut;

// The array is returned as a copy, since the parsed document it belongs to is gone at the end of
// this statement.
boost::json::array elementsOf(const Page& page, LeftOut& leftOut) {
    return boost::json::parse(onenote_import::pageDocument(page, leftOut).json)
        .at("strokesByPage")
        .at(0)
        .as_array();
}

// A header record of an EMF file with nothing after it: an EMF that cannot be drawn.
std::vector<std::uint8_t> brokenEmf() {
    std::vector<std::uint8_t> bytes(88, 0);
    // Byte 0 gives the record type, 1 for a header, and the signature " EMF" belongs at offset 40.
    // The rest stays zero, the record's size included.
    bytes[0] = 1;
    bytes[40] = ' ', bytes[41] = 'E', bytes[42] = 'M', bytes[43] = 'F';
    return bytes;
}

// The picture has to be undrawable and not merely an EMF: a build with SKEIN_EMF draws good ones,
// and this test must hold in either build.
TEST(Printout, APrintoutThatCannotBeShownSaysSoInItsPlace) {
    const std::vector<std::uint8_t> emf = brokenEmf();
    static const std::uint8_t pdf[] = {'%', 'P', 'D', 'F', '-', '1'};
    const struct {
        // The name in the message is the attached document's, without its folders and extension,
        // followed by "-1" and the picture's own extension. With no attachment, "printout" takes
        // its place.
        const char* ext;
        std::vector<onenote::Attachment> files;
        std::string text;
    } cases[] = {
        {".emf", {}, "This printout could not be shown: printout-1.emf"},
        {".xps",
         {{"C:\\Users\\me\\Quarterly report.pdf", pdf}},
         "This printout could not be shown: Quarterly report-1.xps\n"
         "The printed document is attached as a PDF: see the subpage of this page."},
    };
    for (const auto& c : cases) {
        Page page;
        page.images = {{1, 2, 8.5, 11, emf, c.ext, false, true}};
        page.files = c.files;
        LeftOut leftOut;
        const boost::json::array list = elementsOf(page, leftOut);
        ASSERT_EQ(list.size(), 1u) << c.ext;
        EXPECT_EQ(list[0].at("text").as_string(), c.text);
        EXPECT_EQ(list[0].at("points").at(0).at("x").to_number<double>(), 1 * 220 + 600) << c.ext;
        // The message does not replace the count: the picture is still reported as not shown.
        EXPECT_EQ(leftOut[onenote_import::kUnshownPictures], 1);
    }
    // A picture that is no printout is left out without a word, as before.
    Page plain;
    // The same picture with the printout flag off.
    plain.images = {{1, 2, 8.5, 11, emf, ".emf", false, false}};
    LeftOut leftOut;
    EXPECT_TRUE(elementsOf(plain, leftOut).empty());
}

#ifdef SKEIN_EMF

TEST(Printout, DrawsEmfPicturesAsPng) {
    std::ifstream in(std::string(SKEIN_FIXTURES_DIR) + "/onenote/desktop/testOneNote-fuzz3.one",
                     std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Result<onenote::Notebook> notebook = onenote::Import("testOneNote-fuzz3.one", bytes);
    ASSERT_TRUE(notebook) << notebook.error().message;
    // Points into the notebook, which must stay alive to the end of the test. The loops go by
    // reference for that reason, as a copied page would be gone after its turn. If several pages
    // have an EMF, the last is used.
    const Page* withEmf = nullptr;
    for (const auto& section : notebook->sections)
        for (const Page& page : section.pages)
            for (const auto& image : page.images)
                if (image.ext == ".emf") withEmf = &page;
    ASSERT_NE(withEmf, nullptr);

    LeftOut leftOut;
    const boost::json::array list = elementsOf(*withEmf, leftOut);
    // An EMF that could not be drawn would be counted here, so an empty result means that nothing
    // on this page was dropped.
    EXPECT_TRUE(leftOut.empty());
    const auto picture = std::find_if(
        list.begin(), list.end(), [](const boost::json::value& e) { return e.as_object().contains("src"); });
    ASSERT_NE(picture, list.end());
    // A PNG picture: its signature, in Base64.
    EXPECT_TRUE(
        std::string_view(picture->at("src").as_string()).starts_with("data:image/png;base64,iVBORw0KGgo"));
}

#endif

}  // namespace
