#include <gtest/gtest.h>

#include "../store/api_fixture.h"
#include "pagefile/write.h"

#ifdef SKEIN_PDF
#include "../export/pdf_files.h"
#endif

namespace search {
namespace {

class PdfSearch : public store::testing::StoreApi {
  protected:
    std::string search(std::string_view query) const {
        return get("/api/search?q=" + std::string(query)).body;
    }
};

std::string notesWith(std::string_view sheets) {
    return *pagefile::writeDocument(R"({"strokesByPage":)" + std::string(sheets) + "}", 6);
}

// Also where the PDF's own text cannot be read: a damaged PDF, or a build without poppler.
TEST_F(PdfSearch, FindsTheTypedNotesOnAPdfWithTheirPdfPage) {
    put("Work/Scans/Scan.pdf", "%PDF-1.4 damaged");
    put("Work/Scans/.Scan.pdf.notes.jotwick",
        notesWith(R"([[],[],[{"points":[{"x":0,"y":0}]},{"points":[{"x":0,"y":0}],"text":"signed copy"}]])"));
    EXPECT_EQ(search("signed"),
              R"({"hits":[{"notebook":"Work","section":"Scans","file":"Scan.pdf","title":"Scan",)"
              R"("snippet":"signed copy","match":[0,6],"element":1,"pdfPage":3}]})");
}

// With blank sheets inserted, a sheet's PDF page is the one "pdfPages" names; a blank sheet
// counts as the page it follows.
TEST_F(PdfSearch, NotesOnSheetsFollowTheirPdfPages) {
    put("Work/Scans/Scan.pdf", "%PDF-1.4 damaged");
    const std::string box = R"({"points":[{"x":0,"y":0}],"text":"TEXT"})";
    auto with = [&](const char* text) { return std::string(box).replace(box.find("TEXT"), 4, text); };
    put("Work/Scans/.Scan.pdf.notes.jotwick",
        *pagefile::writeDocument(R"({"pdfPages":[0,-1,1],"strokesByPage":[[],[)" + with("blank leaf") +
                                     "],[" + with("second leaf") + "]]}",
                                 6));
    EXPECT_NE(search("blank").find("\"pdfPage\":1}"), std::string::npos) << search("blank");
    EXPECT_NE(search("second").find("\"pdfPage\":2}"), std::string::npos) << search("second");
}

#ifdef SKEIN_PDF

TEST_F(PdfSearch, FindsTheTextOfAPdfAndItsNotesWithTheirPdfPage) {
    put("Work/Scans/Manual.pdf", pdftest::makePdf({"Introduction", "The zeppelin hangar"}));
    put("Work/Scans/.Manual.pdf.notes.jotwick",
        notesWith(R"([[],[{"points":[{"x":0,"y":0}],"text":"ask about the hangar"}]])"));
    EXPECT_EQ(search("zeppelin"),
              R"({"hits":[{"notebook":"Work","section":"Scans","file":"Manual.pdf","title":"Manual",)"
              R"("snippet":"The zeppelin hangar","match":[4,8],"element":-1,"pdfPage":2}]})");
    // The typed notes count, on their sheet's PDF page, and the notes file is no page of its own.
    EXPECT_EQ(search("ask"),
              R"({"hits":[{"notebook":"Work","section":"Scans","file":"Manual.pdf","title":"Manual",)"
              R"("snippet":"ask about the hangar","match":[0,3],"element":0,"pdfPage":2}]})");
}

TEST_F(PdfSearch, ReadsAPdfAgainWhenItOrItsNotesChange) {
    put("Work/Scans/Manual.pdf", pdftest::makePdf({"zeppelin"}));
    ASSERT_NE(search("zeppelin").find("\"pdfPage\":1"), std::string::npos);
    put("Work/Scans/Manual.pdf", pdftest::makePdf({"blimp", "airship"}));
    EXPECT_EQ(search("zeppelin"), R"({"hits":[]})");
    EXPECT_NE(search("airship").find("\"pdfPage\":2"), std::string::npos);
    put("Work/Scans/.Manual.pdf.notes.jotwick",
        notesWith(R"([[{"points":[{"x":0,"y":0}],"text":"dirigible"}]])"));
    EXPECT_NE(search("dirigible").find("\"pdfPage\":1"), std::string::npos);
}

TEST_F(PdfSearch, PassesOverTheTextOfADamagedOrLockedPdf) {
    put("Work/Scans/Broken zeppelin.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage");
    put("Work/Scans/Cut.pdf", pdftest::makePdf({"zeppelin"}).substr(0, 300));
    put("Work/Scans/Good.pdf", pdftest::makePdf({"zeppelin"}));
    put("Work/Scans/Locked zeppelin.pdf", pdftest::lockedPdf());
    const std::string hits = search("zeppelin");
    EXPECT_NE(
        hits.find(R"("file":"Broken zeppelin.pdf","title":"Broken zeppelin","snippet":"Broken zeppelin")"),
        std::string::npos)
        << hits;  // by its title still
    EXPECT_NE(hits.find(R"("file":"Good.pdf")"), std::string::npos) << hits;
    EXPECT_NE(
        hits.find(R"("file":"Locked zeppelin.pdf","title":"Locked zeppelin","snippet":"Locked zeppelin")"),
        std::string::npos)
        << hits;
    EXPECT_EQ(hits.find("Cut.pdf"), std::string::npos) << hits;
}

#endif

}  // namespace
}  // namespace search
