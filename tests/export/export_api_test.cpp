/*
 * Lays out notebooks on disk, asks "/api/export" for them over HTTP and compares status, headers
 * and body with exact expectations. Archives pass through unzip into a map sorted by name, so the
 * order of entries in the archive plays no part in a comparison. Pages meant to be rendered are
 * written with pageFile, while plain or broken content goes to disk as it stands. The tests cover
 * a notebook copied as it is, a notebook rendered as HTML or Markdown, a single page, download
 * names and refusals.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <map>

#include "../store/api_fixture.h"
#include "export/handler.h"
#include "pagefile/write.h"

namespace store {
namespace {

class ExportApi : public testing::StoreApi {};

// The entries of a zip archive with their contents, read through libzip, which checks
// every entry's checksum as it reads it.
std::map<std::string, std::string> unzip(const std::string& bytes) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to take over the buffer, so bytes has to outlive the archive; it
    // does, as the archive is closed before returning.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS adds stricter consistency checks on opening, so an archive whose headers
    // disagree is refused instead of being read leniently.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // The source belongs to the archive only after a successful open; when opening fails it
        // must be freed here.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t info;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info);
        // The size is the uncompressed one; a folder entry such as "Work/" has size 0 and ends up
        // in the map with an empty string.
        std::string content(info.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr) << info.name;
        if (!file) continue;
        EXPECT_EQ(zip_fread(file, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
        char more;
        // Reading exactly the stated size may stop short of the end of the data, where the
        // checksum is compared. One more byte forces that step: 0 means a proper end, -1 an error.
        EXPECT_EQ(zip_fread(file, &more, 1), 0) << "checksum of " << info.name;
        zip_fclose(file);
        entries[info.name] = content;
    }
    zip_close(archive);
    return entries;
}

TEST_F(ExportApi, StreamsTheNotebookFolderAsAZip) {
    const std::string big(3 << 20, 'p');  // larger than one piece of the stream
    put("Work/.order", R"(["Ideas","Empty"])");
    put("Work/Ideas/Plan.jotwick", big);
    put("Work/Ideas/Scan.pdf", "%PDF");
    put("Work/Ideas/.order", R"(["Scan.pdf","Plan.jotwick"])");
    put("Work/Ideas/.subpages", R"({"Plan.jotwick":["Scan.pdf"]})");
    // This file, the dot folder below it, the other notebook and the link are all absent from the
    // expected map, which is compared as a whole, so one leaked entry fails the test.
    put("Work/Ideas/Plan.jotwick.tmp", "half written");
    put("Work/.import-123/Hidden.jotwick", "working folder");
    put("Other/S/Not this.jotwick", "other notebook");
    folder("Work/Empty");
    std::error_code linked;
    // The error_code overload reports a refusal instead of throwing, which lets the test skip
    // where links can't be made. The target is a real page of another notebook, so a followed link
    // would show up as an extra entry.
    std::filesystem::create_symlink(root() / "Other/S/Not this.jotwick", root() / "Work/Ideas/Link.jotwick",
                                    linked);
    if (linked) GTEST_SKIP() << "this system makes no symbolic links here: " << linked.message();

    http::ClientResponse res = get("/api/export?notebook=Work");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/zip");
    EXPECT_EQ(res.header("Content-Disposition"), "attachment; filename=\"Work.zip\"");
    // The answer is sent in chunks, without a Content-Length stating the archive's size
    // beforehand.
    EXPECT_EQ(res.header("Transfer-Encoding"), "chunked");
    // Folders have entries of their own, ending in a slash; without them "Work/Empty/" would be
    // lost, as no file's path implies it.
    const std::map<std::string, std::string> expected = {
        {"Work/", ""},
        {"Work/.order", R"(["Ideas","Empty"])"},
        {"Work/Empty/", ""},
        {"Work/Ideas/", ""},
        {"Work/Ideas/.order", R"(["Scan.pdf","Plan.jotwick"])"},
        {"Work/Ideas/.subpages", R"({"Plan.jotwick":["Scan.pdf"]})"},
        {"Work/Ideas/Plan.jotwick", big},
        {"Work/Ideas/Scan.pdf", "%PDF"},
    };
    EXPECT_EQ(unzip(res.body), expected);
}

std::string pageFile(std::string_view document) {
    Result<std::string> file = pagefile::writeDocument(document);
    EXPECT_TRUE(file.has_value());
    // A failed write is recorded above and then gives an empty file, so the test goes on to its
    // own expectations.
    return file.value_or("");
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> names;
    // The map yields names in byte order, which the expected lists must follow: "Plan files/"
    // comes before "Plan.html" and that before "Plan/", because space, dot and slash sort that
    // way.
    for (const auto& [name, content] : entries) names.push_back(name);
    return names;
}

TEST_F(ExportApi, RendersThePagesAsHtmlWithSubpagesInTheirParentsFolder) {
    put("Work/.order", R"(["Ideas"])");
    // The picture at y 50 is listed before the text at y 0, yet the text is expected first in the
    // output, so position decides and not the order in the document. The text's two lines pair up
    // with the two entries of paras.
    put("Work/Ideas/Plan.jotwick",
        pageFile(
            R"({"pageDate":"Friday, 1 May","strokesByPage":[[)"
            R"({"shape":"image","points":[{"x":0,"y":50}],"src":"data:image/png;base64,aGk="},)"
            R"({"points":[{"x":0,"y":0}],"text":"Plan\nGo","paras":[{"style":"h2","runs":[{"t":"Plan"}]},)"
            R"({"tag":{"type":"todo"},"runs":[{"t":"Go","b":true}]}]}]]})"));
    put("Work/Ideas/Child.jotwick", pageFile(R"({"strokesByPage":[[]]})"));
    put("Work/Ideas/Grand.jotwick", pageFile(R"({"strokesByPage":[[]]})"));
    put("Work/Ideas/Loop.jotwick", pageFile(R"({"strokesByPage":[[]]})"));
    put("Work/Ideas/Damaged.jotwick", "not a page file");
    put("Work/Ideas/Scan.pdf", "%PDF");
    // Child goes below Plan, and Grand and Scan.pdf below Child, giving "Plan/Child/Grand.html".
    // Loop names itself as parent and Gone does not exist, so Loop and Damaged are expected at the
    // top of the section instead of vanishing.
    put("Work/Ideas/.subpages",
        R"({"Plan.jotwick":["Child.jotwick"],"Child.jotwick":["Grand.jotwick","Scan.pdf"],)"
        R"("Loop.jotwick":["Loop.jotwick"],"Gone.jotwick":["Damaged.jotwick"]})");
    folder("Work/Empty");

    http::ClientResponse res = get("/api/export?notebook=Work&format=html");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/zip");
    const std::map<std::string, std::string> entries = unzip(res.body);
    // A page's subpages go in a folder with its bare name and its pictures in one ending in "
    // files", so the two stay apart. The PDF is passed on under its own name, and the .subpages
    // and .order files are left out.
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{
                                    "Work/",
                                    "Work/Empty/",
                                    "Work/Ideas/",
                                    "Work/Ideas/Damaged.html",
                                    "Work/Ideas/Loop.html",
                                    "Work/Ideas/Plan files/picture-1.png",
                                    "Work/Ideas/Plan.html",
                                    "Work/Ideas/Plan/Child.html",
                                    "Work/Ideas/Plan/Child/Grand.html",
                                    "Work/Ideas/Plan/Child/Scan.pdf",
                                }));
    // The h1 comes from the file name and the h2 from the first paragraph's style, hence "Plan"
    // twice. The picture's folder has a space in the archive but %20 in the link.
    EXPECT_EQ(
        entries.at("Work/Ideas/Plan.html"),
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Plan</title>\n</head>\n<body>\n"
        "<h1>Plan</h1>\n<p class=\"date\">Friday, 1 May</p>\n<h2>Plan</h2>\n"
        "<p><input type=\"checkbox\" disabled> <strong>Go</strong></p>\n"
        "<p><img src=\"Plan%20files/picture-1.png\" alt=\"\"></p>\n</body>\n</html>\n");
    EXPECT_EQ(entries.at("Work/Ideas/Plan files/picture-1.png"), "hi");
    EXPECT_EQ(entries.at("Work/Ideas/Plan/Child/Scan.pdf"), "%PDF");
    // A page that can't be read still gets a file with its name as heading, and the rest of the
    // export is unaffected.
    EXPECT_NE(entries.at("Work/Ideas/Damaged.html").find("<h1>Damaged</h1>"), std::string::npos);

    http::ClientResponse md = get("/api/export?notebook=Work&format=md");
    ASSERT_EQ(md.status, 200) << md.body;
    const std::map<std::string, std::string> markdown = unzip(md.body);
    EXPECT_EQ(markdown.at("Work/Ideas/Plan.md"),
              "# Plan\n\nFriday, 1 May\n\n## Plan\n\n- [ ] **Go**\n\n![](Plan%20files/picture-1.png)\n");
    EXPECT_EQ(markdown.count("Work/Ideas/Plan/Child/Grand.md"), 1u);
}

TEST_F(ExportApi, ExportsOnePageInAFormat) {
    put("Work/Ideas/Plan.jotwick",
        pageFile(R"({"strokesByPage":[[{"points":[{"x":0,"y":0}],"text":"Plan"},)"
                 R"({"shape":"image","points":[{"x":0,"y":50}],"src":"data:image/png;base64,aGk="}]]})"));
    put("Work/Ideas/Note.jotwick",
        pageFile(R"({"strokesByPage":[[{"points":[{"x":0,"y":0}],"text":"see https://x"}]]})"));
    put(u8"Work/Ideas/Plan; été's.jotwick", pageFile(R"({"strokesByPage":[[]]})"));
    put("Work/Ideas/Damaged.jotwick", "not a page file");
    put("Work/Ideas/Scan.pdf", "%PDF");
    const std::string html = "text/html; charset=utf-8", md = "text/markdown; charset=utf-8";
    // Rows with a status other than 200 leave type and disposition empty. A single page needs a
    // format: leaving it out is refused here, whereas a whole notebook without one is sent as a
    // plain archive. In the accented name each é, two bytes in UTF-8, becomes one underscore in
    // the plain filename, while filename* carries the exact bytes and escapes the apostrophe,
    // which is a delimiter there.
    const struct {
        std::string query;
        int status;
        std::string type, disposition, body;
    } cases[] = {
        {"section=Ideas&file=Note.jotwick&format=md", 200, md, "attachment; filename=\"Note.md\"",
         "# Note\n\nsee <https://x>\n"},
        {"section=Ideas&file=Note.jotwick&format=html", 200, html, "attachment; filename=\"Note.html\"",
         "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Note</title>\n</head>\n<body>\n"
         "<h1>Note</h1>\n<p>see <a href=\"https://x\">https://x</a></p>\n</body>\n</html>\n"},
        {"section=Ideas&file=Plan%3B%20%C3%A9t%C3%A9's.jotwick&format=md", 200, md,
         "attachment; filename=\"Plan; _t_'s.md\"; filename*=UTF-8''Plan%3B%20%C3%A9t%C3%A9%27s.md",
         "# Plan; été's\n"},
        {"section=Ideas&file=Damaged.jotwick&format=md", 200, md, "attachment; filename=\"Damaged.md\"",
         "# Damaged\n"},
        {"section=Ideas&file=Gone.jotwick&format=md", 404, "", "", error("file not found")},
        {"section=Ideas&file=Note.jotwick", 400, "", "", error("unknown export format")},
        {"section=Ideas&file=Note.jotwick&format=zip", 400, "", "", error("unknown export format")},
        {"section=Ideas&file=Scan.pdf&format=html", 403, "", "", error("unsupported file type")},
        {"section=Ideas&file=..%2FPlan.jotwick&format=html", 400, "", "", error("invalid path")},
        {"section=..&file=Plan.jotwick&format=html", 400, "", "", error("invalid path")},
        {"file=Note.jotwick&format=md", 400, "", "", error("missing parameters")},
    };
    for (const auto& c : cases) {
        http::ClientResponse res = get("/api/export?notebook=Work&" + c.query);
        EXPECT_EQ(res.status, c.status) << c.query;
        EXPECT_EQ(res.body, c.body) << c.query;
        // Refusals are checked by status and body only.
        if (c.status != 200) continue;
        EXPECT_EQ(res.header("Content-Type"), c.type) << c.query;
        EXPECT_EQ(res.header("Content-Disposition"), c.disposition) << c.query;
    }

    // HTML holds the picture; Markdown comes as a zip of the page and its folder of files.
    http::ClientResponse page = get("/api/export?notebook=Work&section=Ideas&file=Plan.jotwick&format=html");
    // The picture stays inside the page as a data URL, so one HTML file is enough and no archive
    // is needed.
    EXPECT_NE(page.body.find("<img src=\"data:image/png;base64,aGk=\" alt=\"\">"), std::string::npos)
        << page.body;
    http::ClientResponse zip = get("/api/export?notebook=Work&section=Ideas&file=Plan.jotwick&format=md");
    ASSERT_EQ(zip.status, 200);
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    EXPECT_EQ(zip.header("Content-Disposition"), "attachment; filename=\"Plan.zip\"");
    // Names start at the page itself, with no notebook or section in front and no entries for
    // folders.
    const std::map<std::string, std::string> expected = {
        {"Plan.md", "# Plan\n\nPlan\n\n![](Plan%20files/picture-1.png)\n"},
        {"Plan files/picture-1.png", "hi"},
    };
    EXPECT_EQ(unzip(zip.body), expected);
}

TEST_F(ExportApi, NamesOutsideAsciiKeepTheirExactFormForSaving) {
    folder(u8"Cahier d'été/S");  // UTF-8 on every system
    http::ClientResponse res = get("/api/export?notebook=Cahier%20d'%C3%A9t%C3%A9");
    ASSERT_EQ(res.status, 200);
    // The apostrophe is kept in the quoted name but written as %27 in the extended one; the name
    // is repeated in that second form because it has characters outside ASCII.
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"Cahier d'_t_.zip\"; filename*=UTF-8''Cahier%20d%27%C3%A9t%C3%A9.zip");
    EXPECT_EQ(unzip(res.body).count("Cahier d'été/S/"), 1u);
    // A quote would end the quoted name and a backslash would escape the next character, so both
    // are dropped; what remains is ASCII and needs no filename*.
    EXPECT_EQ(notebook_export::attachmentHeader("a\"b\\c.zip"), "attachment; filename=\"abc.zip\"");
}

TEST_F(ExportApi, RefusesWhatIsNotANotebook) {
    // This folder really exists, so the 400 for ".deleted" comes from its name; File.jotwick
    // exists too, but as a file, and counts as no notebook.
    folder(".deleted/Work");
    put("File.jotwick");
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"/api/export", 400, error("missing parameters")},
        {"/api/export?notebook=", 400, error("missing parameters")},
        {"/api/export?notebook=..", 400, error("invalid path")},
        {"/api/export?notebook=a%2Fb", 400, error("invalid path")},
        {"/api/export?notebook=.deleted", 400, error("invalid path")},
        {"/api/export?notebook=Nothing", 404, error("notebook not found")},
        {"/api/export?notebook=File.jotwick", 404, error("notebook not found")},
        {"/api/export?notebook=Work&format=docx", 400, error("unknown export format")},
        {"/api/export?notebook=Work&format=HTML", 400, error("unknown export format")},
    };
    // Work has not been made yet, so the 400 for "docx" and "HTML" instead of a 404 shows that the
    // format is checked before the notebook is looked up, and that its case matters.
    for (const auto& c : cases) {
        http::ClientResponse res = get(c.target);
        EXPECT_EQ(res.status, c.status) << c.target;
        EXPECT_EQ(res.body, c.body) << c.target;
    }
    // With the notebook now in place, a 404 is ruled out and the foreign Origin header is what
    // brings the 401.
    folder("Work");
    EXPECT_EQ(call("GET", "/api/export?notebook=Work", "", {{"Origin", "http://example.com"}}).status, 401);
}

}  // namespace
}  // namespace store
