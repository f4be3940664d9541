#include <gtest/gtest.h>

#include "../store/api_fixture.h"
#include "pagefile/write.h"

#ifdef SKEIN_PDF
#include "pdf_files.h"
#endif

namespace store {
namespace {

class PdfExport : public testing::StoreApi {};

std::string pageFile(std::string_view document) {
    return pagefile::writeDocument(document).value_or("");
}

// A stroke along y = 1000 from x = 1000 to 2000 (page units) and a text box.
constexpr std::string_view kPlan =
    R"({"strokesByPage":[[{"points":[{"x":1000,"y":1000},{"x":2000,"y":1000}],"size":20,"color":"#000"},)"
    R"({"points":[{"x":600,"y":1500},{"x":2000,"y":1600}],"text":"quarterly budget\nreview"}]]})";

#ifdef SKEIN_PDF

// Page units to PDF points: 220 units to the inch.
constexpr double pt(double units) {
    return units * 72 / 220;
}

// Notes with blank sheets between the PDF's pages (their "pdfPages") export in that order;
// a page no sheet shows (one the PDF gained) follows the page before it.
TEST_F(PdfExport, AnnotatedPdfFollowsItsSheetsPdfPages) {
    put("Work/S/Scan.pdf", pdftest::makePdf({"alpha", "beta", "gamma"}));
    put("Work/S/.Scan.pdf.notes.jotwick",
        pageFile(
            R"({"pdfPages":[0,-1,2],"strokesByPage":[[],[{"points":[{"x":300,"y":300}],"text":"blank leaf"}],[]]})"));
    http::ClientResponse res = get("/api/export?notebook=Work&section=S&file=Scan.pdf&format=pdf");
    ASSERT_EQ(res.status, 200) << res.body;
    const pdftest::Read pdf(res.body);
    ASSERT_TRUE(pdf.ok());
    ASSERT_EQ(pdf.pages(), 4);
    EXPECT_NE(pdf.text(0).find("alpha"), std::string::npos);
    EXPECT_NE(pdf.text(1).find("blank leaf"), std::string::npos) << pdf.text(1);
    EXPECT_NE(pdf.text(2).find("beta"), std::string::npos) << pdf.text(2);
    EXPECT_NE(pdf.text(3).find("gamma"), std::string::npos) << pdf.text(3);
}

TEST_F(PdfExport, WritesPagesAndAnnotatedPdfsWithDamagedFilesAsNotices) {
    put("Work/S/.order", R"(["Plan.jotwick","Scan.pdf","Broken.pdf","Damaged.jotwick","Locked.pdf"])");
    put("Work/S/Plan.jotwick", pageFile(kPlan));
    put("Work/S/Scan.pdf", pdftest::makePdf({"first page", "zeppelin"}));
    put("Work/S/.Scan.pdf.notes.jotwick",
        pageFile(R"({"strokesByPage":[[{"points":[{"x":300,"y":300},{"x":1500,"y":300}],"size":20}],)"
                 R"([{"points":[{"x":300,"y":1500}],"text":"margin remark"}]]})"));
    put("Work/S/Broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage");
    put("Work/S/Damaged.jotwick", "not a page file");
    put("Work/S/Locked.pdf", pdftest::lockedPdf());
    ASSERT_FALSE(pdftest::Read(pdftest::lockedPdf()).ok());

    http::ClientResponse res = get("/api/export?notebook=Work&format=pdf");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/pdf");
    EXPECT_EQ(res.header("Content-Disposition"), "attachment; filename=\"Work.pdf\"");
    const pdftest::Read pdf(res.body);
    ASSERT_TRUE(pdf.ok());
    ASSERT_EQ(pdf.pages(), 6);  // the notes file is no page of its own

    EXPECT_NEAR(pdf.size(0).first, pt(3600), 0.01);
    EXPECT_NEAR(pdf.size(0).second, pt(3800), 0.01);
    EXPECT_NE(pdf.text(0).find("quarterly budget\nreview"), std::string::npos) << pdf.text(0);
    EXPECT_GT(pdf.darkness(0, pt(1500), pt(1000)), 0.5);  // the stroke
    EXPECT_LT(pdf.darkness(0, pt(1500), pt(1100)), 0.1);

    EXPECT_EQ(pdf.size(1), std::make_pair(612.0, 792.0));
    EXPECT_NE(pdf.text(1).find("first page"), std::string::npos);
    EXPECT_GT(pdf.darkness(1, pt(900), pt(300)), 0.5);  // the ink of the notes' first sheet
    EXPECT_NE(pdf.text(2).find("zeppelin"), std::string::npos);
    EXPECT_NE(pdf.text(2).find("margin remark"), std::string::npos);
    EXPECT_NE(pdf.text(3).find("This PDF could not be included: Broken.pdf"), std::string::npos);
    EXPECT_NE(pdf.text(4).find("This page could not be included: Damaged"), std::string::npos);
    EXPECT_NE(pdf.text(5).find("This PDF could not be included: Locked.pdf"), std::string::npos);
}

TEST_F(PdfExport, WritesOnePageOrPdf) {
    put("Work/S/Plan.jotwick",
        pageFile(
            R"({"pageExtra":[0,500],"strokesByPage":[[],[{"points":[{"x":0,"y":0}],"text":"second"}]]})"));
    put("Work/S/Scan.pdf", pdftest::makePdf({"one", "two", "three"}));

    http::ClientResponse page = get("/api/export?notebook=Work&section=S&file=Plan.jotwick&format=pdf");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.header("Content-Disposition"), "attachment; filename=\"Plan.pdf\"");
    const pdftest::Read sheets(page.body);
    ASSERT_EQ(sheets.pages(), 2);  // one PDF page per sheet, the second taller
    EXPECT_NEAR(sheets.size(1).second, pt(4300), 0.01);
    EXPECT_NE(sheets.text(1).find("second"), std::string::npos);

    http::ClientResponse scan = get("/api/export?notebook=Work&section=S&file=Scan.pdf&format=pdf");
    ASSERT_EQ(scan.status, 200) << scan.body;
    EXPECT_EQ(scan.header("Content-Disposition"), "attachment; filename=\"Scan.pdf\"");
    EXPECT_EQ(pdftest::Read(scan.body).pages(), 3);

    EXPECT_EQ(get("/api/export?notebook=Work&section=S&file=Gone.jotwick&format=pdf").status, 404);
    EXPECT_EQ(get("/api/export?notebook=Work&section=S&file=x.txt&format=pdf").status, 403);
    EXPECT_EQ(get("/api/export?notebook=Nope&format=pdf").status, 404);
}

// Values no page should hold spoil neither their sheet's other elements nor the pages after.
TEST_F(PdfExport, DrawsPagesWithHostileValues) {
    put("Work/S/.order", R"(["Odd.jotwick","Next.jotwick"])");
    put("Work/S/Odd.jotwick",
        pageFile(
            R"({"pageExtra":[1e300,-5,"x"],"strokesByPage":[[)"
            R"({"points":[{"x":1e300,"y":-1e300},{"x":5,"y":5}],"size":1e300,"color":"red","opacity":"x"},)"
            R"({"points":[{"x":0,"y":0}],"text":"huge","fontSize":1e300},)"
            R"({"shape":"image","points":[{"x":0,"y":0},{"x":9,"y":9}],"src":"data:image/png;base64,AAAA"},)"
            R"({"shape":"image","points":[{"x":0,"y":0},{"x":9,"y":9}],"src":"data:image/jpeg;base64,/9j/AAAA"},)"
            R"({"points":[{"x":100,"y":900}],"text":"still here"}],{},[7]]})"));
    put("Work/S/Next.jotwick",
        pageFile(R"({"strokesByPage":[[{"points":[{"x":0,"y":0}],"text":"after"}]]})"));
    http::ClientResponse res = get("/api/export?notebook=Work&format=pdf");
    ASSERT_EQ(res.status, 200) << res.body;
    const pdftest::Read pdf(res.body);
    ASSERT_EQ(pdf.pages(), 4);
    EXPECT_NE(pdf.text(0).find("still here"), std::string::npos) << pdf.text(0);
    EXPECT_NE(pdf.text(3).find("after"), std::string::npos);
}

#else

TEST_F(PdfExport, AnswersThatThisBuildHasNoPdfExport) {
    put("Work/S/Plan.jotwick", pageFile(kPlan));
    http::ClientResponse res = get("/api/export?notebook=Work&format=pdf");
    EXPECT_EQ(res.status, 501);
    EXPECT_EQ(res.body, R"({"error":"PDF export is not available in this build"})");
}

#endif

}  // namespace
}  // namespace store
