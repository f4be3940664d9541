#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <zip.h>
#include <zlib.h>

#include <boost/json.hpp>
#include <future>

#include "../app/app_server.h"
#include "../http/fake_http.h"
#include "core/app_folders.h"
#include "import/handler.h"
#include "import/job.h"
#include "store/names.h"
#include "store/paths.h"
#include "zip/writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(SKEIN_FIXTURES_DIR) / "onenote";

std::string fixture(const std::string& name) {
    EXPECT_TRUE(fs::is_regular_file(kFixtures / name))
        << "the OneNote sample " << kFixtures / name << " is missing";
    return readFile(kFixtures / name);
}

// The "strokes.json" of a page file, parsed; fails the test when the file is no page file.
boost::json::object openPageFile(const fs::path& file) {
    const std::string bytes = readFile(file);
    zip_error_t error;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << file;
    if (!archive) return {};
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    zip_stat(archive, "strokes.json", 0, &stat);
    std::string json(stat.size, '\0');
    zip_file_t* entry = zip_fopen(archive, "strokes.json", 0);
    zip_fread(entry, json.data(), json.size());
    zip_fclose(entry);
    zip_close(archive);
    return boost::json::parse(json).as_object();
}

class Import : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(kFixtures)) << "the OneNote samples are missing: " << kFixtures;
    }
    boost::json::object upload(const std::string& name, const std::string& bytes, int expectStatus = 200,
                               const std::string& notebook = "") {
        std::string target = "/api/import-onenote?name=" + name;
        if (!notebook.empty()) target += "&notebook=" + notebook;
        auto answer = server.fetch("POST", target, {}, bytes);
        EXPECT_EQ(answer.status, expectStatus) << answer.body;
        return boost::json::parse(answer.body).as_object();
    }
    fs::path notebooks() const { return core::notebooksDir(); }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    AppServer server;
};

TEST_F(Import, SingleSectionBecomesANotebookWhosePagesOpen) {
    const auto answer = upload("testOneNote1.one", fixture("desktop/testOneNote1.one"));
    EXPECT_EQ(answer.at("notebook").as_string(), "testOneNote1");
    EXPECT_EQ(answer.at("added").as_bool(), false);
    EXPECT_EQ(answer.at("pages").as_int64(), 2);
    const auto& section = answer.at("sections").at(0);
    const std::string sectionName(section.at("name").as_string());
    const fs::path folder = notebooks() / "testOneNote1" / sectionName;
    ASSERT_TRUE(fs::is_directory(folder));
    std::int64_t images = 0;
    for (const auto& file : section.at("files").as_array()) {
        auto doc = openPageFile(folder / std::string(file.as_string()));
        for (const auto& element : doc.at("strokesByPage").at(0).as_array()) {
            const auto* shape = element.as_object().if_contains("shape");  // text boxes carry none
            images += shape && *shape == "image";
        }
    }
    EXPECT_EQ(images, answer.at("images").as_int64());
    EXPECT_EQ(readFile(folder / ".order"), boost::json::serialize(section.at("files")));
    EXPECT_EQ(answer.at("firstSection").as_string(), sectionName);
    EXPECT_EQ(answer.at("firstFile").as_string(), "OneNote- one place for all of your notes.jotwick");
    // Nothing but the notebook is left behind: no working folder.
    EXPECT_EQ(entries(notebooks()), std::vector<std::string>{"testOneNote1"});
}

TEST_F(Import, EveryRealFileImportsOrFailsCleanly) {
    for (const char* name :
         {"desktop/testOneNote.one", "desktop/testOneNote2016.one", "desktop/testOneNote3.one",
          "desktop/testOneNoteEmbeddedWordDoc.one", "desktop/testOneNote-fuzz3.one",
          "desktop/testOneNote2007OrEarlier.one", "onedrive/testOneNoteFromOffice365.one",
          "onedrive/testOneNoteEmbeddedImage.one", "packages/SampleNotebook-stored.onepkg"}) {
        auto answer = server.fetch("POST", "/api/import-onenote?name=" + fs::path(name).filename().string(),
                                   {}, fixture(name));
        EXPECT_EQ(answer.status, 200) << name << " " << answer.body;
    }
    auto damaged = server.fetch("POST", "/api/import-onenote?name=bad.one", {},
                                fixture("desktop/testOneNote-fuzz1.one"));
    EXPECT_EQ(damaged.status, 422);
    EXPECT_TRUE(damaged.body.starts_with("{\"error\":\"onenote: ")) << damaged.body;
    for (const auto& entry : entries(notebooks())) EXPECT_FALSE(entry.starts_with(".")) << entry;
}

// The notebook and section names an upload's name gives follow the rules of every new
// name: bytes that are not UTF-8 and device names of Windows are made safe.
TEST_F(Import, NamesFromTheUploadFollowTheNewNameRules) {
    const struct {
        const char* query;
        const char* notebook;
    } cases[] = {{"%ff%fe.one", "--"}, {"CON.one", "CON_"}, {"caf%C3%A9%C3.one", "caf\xC3\xA9-"}};
    for (const auto& c : cases) {
        const auto answer = upload(c.query, fixture("desktop/testOneNote1.one"));
        const std::string notebook(answer.at("notebook").as_string());
        EXPECT_EQ(notebook, c.notebook) << c.query;
        EXPECT_TRUE(store::checkNewName(notebook)) << c.query;
        for (const auto& section : answer.at("sections").as_array()) {
            const std::string name(section.at("name").as_string());
            EXPECT_TRUE(store::checkNewName(name)) << c.query << " " << name;
        }
        EXPECT_TRUE(fs::is_directory(notebooks() / store::fromUtf8(notebook))) << c.query;
    }
}

// The answer counts the attached files, also those kept inside their page files.
TEST_F(Import, AnswerCountsAttachedFiles) {
    const auto answer = upload("doc.one", fixture("desktop/testOneNoteEmbeddedWordDoc.one"));
    EXPECT_EQ(answer.at("files").as_int64(), 1);
}

TEST_F(Import, PackageKeepsGroupsAndItsAttachments) {
    const auto answer = upload("SampleNotebook.onepkg", fixture("packages/SampleNotebook.onepkg"));
    EXPECT_EQ(answer.at("notebook").as_string(), "SampleNotebook");
    std::vector<std::string> sections;
    for (const auto& s : answer.at("sections").as_array()) sections.emplace_back(s.at("name").as_string());
    EXPECT_EQ(sections, (std::vector<std::string>{"New Section 1", "New Section Group \u203A New Section 1",
                                                  "New Section Group \u203A New Section 2"}));
    EXPECT_EQ(readFile(notebooks() / "SampleNotebook" / ".order"),
              boost::json::serialize(boost::json::value_from(sections)));
    // The package's one attached file that is not a PDF stays inside its page file, and counts.
    EXPECT_EQ(answer.at("files").as_int64(), 1);
    const auto& warnings = answer.at("warnings").as_array();
    for (const auto& warning : warnings)
        EXPECT_EQ(warning.as_string().find("attached files"), std::string::npos) << warning;
}

TEST_F(Import, TwoImportsAtOnceGiveTwoWholeNotebooks) {
    fs::create_directories(notebooks() / "samplenotebook-other");
    const std::string bytes = fixture("packages/SampleNotebook.onepkg");
    auto first = std::async(std::launch::async, [&] {
        return server.fetch("POST", "/api/import-onenote?name=S.onepkg", {}, bytes);
    });
    auto second = server.fetch("POST", "/api/import-onenote?name=S.onepkg", {}, bytes);
    auto firstAnswer = first.get();
    ASSERT_EQ(firstAnswer.status, 200);
    ASSERT_EQ(second.status, 200);
    const std::string a(boost::json::parse(firstAnswer.body).at("notebook").as_string());
    const std::string b(boost::json::parse(second.body).at("notebook").as_string());
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        EXPECT_EQ(entries(notebooks() / name).size(), 4u) << name;  // three sections and ".order"
    }
}

TEST_F(Import, UploadsWithAndWithoutADeclaredLengthImportAlike) {
    const std::string bytes = fixture("desktop/testOneNote3.one");
    std::vector<boost::json::object> answers;
    for (const bool declared : {true, false}) {
        http::testing::FakeRequest req("POST", "name=testOneNote3.one");
        if (declared)
            req.setBody(bytes);
        else
            req.streamBody(bytes, 1);
        http::testing::FakeResponse res;
        onenote_import::handleImportOneNote(req, res);
        ASSERT_EQ(res.status(), 200) << res.body();
        answers.push_back(boost::json::parse(res.body()).as_object());
    }
    EXPECT_EQ(answers[0].at("notebook").as_string(), "testOneNote3");
    EXPECT_EQ(answers[1].at("notebook").as_string(), "testOneNote3 (2)");
    answers[1]["notebook"] = answers[0].at("notebook");
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_GT(answers[0].at("pages").as_int64(), 0);
    const std::string section(answers[0].at("sections").at(0).at("name").as_string());
    EXPECT_EQ(readFile(notebooks() / "testOneNote3" / section / ".order"),
              readFile(notebooks() / "testOneNote3 (2)" / section / ".order"));
}

TEST_F(Import, SingleSectionIsAddedToANamedNotebook) {
    fs::create_directories(notebooks() / "Mine" / "Old");
    fs::create_directories(notebooks() / "Mine" / "Older");
    const auto added = upload("testOneNote3.one", fixture("desktop/testOneNote3.one"), 200, "Mine");
    EXPECT_EQ(added.at("added").as_bool(), true);
    EXPECT_EQ(added.at("notebook").as_string(), "Mine");
    const std::string section(added.at("sections").at(0).at("name").as_string());
    EXPECT_EQ(readFile(notebooks() / "Mine" / ".order"), "[\"Old\",\"Older\",\"" + section + "\"]");

    const auto again = upload("testOneNote3.one", fixture("desktop/testOneNote3.one"), 200, "Mine");
    const std::string second(again.at("sections").at(0).at("name").as_string());
    EXPECT_EQ(second, section + " (2)");
    EXPECT_EQ(readFile(notebooks() / "Mine" / ".order"),
              "[\"Old\",\"Older\",\"" + section + "\",\"" + second + "\"]");

    const auto unknown = upload("testOneNote3.one", fixture("desktop/testOneNote3.one"), 200, "Nope");
    EXPECT_EQ(unknown.at("added").as_bool(), false);
    EXPECT_EQ(unknown.at("notebook").as_string(), "testOneNote3");
}

TEST_F(Import, RefusesOtherMethodsAndBadUploads) {
    auto get = server.get("/api/import-onenote");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, R"({"error":"POST only"})");
    auto preflight = server.fetch("OPTIONS", "/api/import-onenote");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "POST, OPTIONS");
    auto garbage = server.fetch("POST", "/api/import-onenote?name=x.one", {}, "not a notebook");
    EXPECT_EQ(garbage.status, 422);
}

// A package of MSZIP blocks that each unpack 32 KiB of zeros from a few bytes: past the 64 MiB
// an upload of its size may unpack to, at about 650 times its size.
std::string cabinetBomb() {
    std::string block(64, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(32768, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FINISH);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    block.insert(0, "CK");

    const auto put = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    const int blocks = 2100;
    const std::string name = "Bomb.one";
    const std::size_t filesAt = 36 + 8, dataAt = filesAt + 16 + name.size() + 1;
    std::string cab = "MSCF";
    put(cab, 0, 4);
    put(cab, dataAt + blocks * (8 + block.size()), 4);  // cbCabinet
    put(cab, 0, 4);
    put(cab, filesAt, 4);
    put(cab, 0, 4);
    put(cab, 0x0103, 2);                                       // version
    put(cab, 1, 2), put(cab, 1, 2);                            // one folder, one file
    put(cab, 0, 2), put(cab, 0, 4);                            // flags, set ID, cabinet number
    put(cab, dataAt, 4), put(cab, blocks, 2), put(cab, 1, 2);  // the MSZIP folder
    put(cab, std::uint64_t{blocks} * 32768, 4), put(cab, 0, 4), put(cab, 0, 2), put(cab, 0, 6);
    cab += name + '\0';
    for (int i = 0; i < blocks; ++i) {
        put(cab, 0, 4), put(cab, block.size(), 2), put(cab, 32768, 2);
        cab += block;
    }
    return cab;
}

TEST_F(Import, BombsAreRefusedAndLeaveNoTrace) {
    const std::string zeros(std::size_t{66} << 20, '\0');
    const auto zip = zipfile::singleEntry("Notebook/Bomb.one", zeros, 1);
    ASSERT_TRUE(zip);
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"Bomb.onepkg", cabinetBomb(), "onenote: package unpacks to far more data than a notebook holds"},
        {"Bomb.zip", *zip, "onenote: the zip file unpacks to far more data than a notebook holds"},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.bytes.size(), std::size_t{1} << 20) << c.name;
        auto answer = server.fetch("POST", "/api/import-onenote?name=" + c.name, {}, c.bytes);
        EXPECT_EQ(answer.status, 422) << c.name;
        EXPECT_EQ(boost::json::parse(answer.body).at("error").as_string(), c.message) << c.name;
    }
    if (fs::exists(notebooks())) {
        EXPECT_TRUE(entries(notebooks()).empty());
    }
}

TEST_F(Import, UploadsBeyondTheImportsAtOnceAreTurnedAway) {
    const std::string bytes = fixture("desktop/testOneNote3.one");
    {
        std::vector<std::unique_ptr<onenote_import::ImportSlot>> busy;
        for (int i = 0; i < onenote_import::kImportsAtOnce; ++i)
            busy.push_back(std::make_unique<onenote_import::ImportSlot>());
        EXPECT_FALSE(onenote_import::ImportSlot().taken());
        auto refused = server.fetch("POST", "/api/import-onenote?name=x.one", {}, bytes);
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body,
                  R"({"error":"other imports are still running; try again when they have finished"})");
    }
    upload("x.one", bytes);  // the places are free again
}

// Pages built in the test, for what no sample holds.
onenote::NotebookSection section(std::vector<std::pair<std::string, int>> pages) {
    onenote::NotebookSection s;
    s.name = "Plans";
    for (const auto& [title, level] : pages) {
        onenote::Page page;
        page.title = title;
        page.level = level;
        s.pages.push_back(page);
    }
    return s;
}

TEST_F(Import, BuildsTheHierarchyNamesAndAttachments) {
    onenote::Notebook notebook;
    notebook.name = "Trip";
    notebook.sections.push_back(section({{"first", 2},
                                         {"second", 1},
                                         {"third", 1},
                                         {"fourth", 2},
                                         {"Plan", 0},
                                         {"plan", 0},
                                         {"a/b:c", 0},
                                         {"", 0}}));
    notebook.sections.back().groups = {"Travel", "2024"};
    static const std::uint8_t pdf[] = {'%', 'P', 'D', 'F', '-', '1'};
    static const std::uint8_t doc[] = {'P', 'K'};
    auto& pages = notebook.sections.back().pages;
    pages[4].files = {{"report.pdf", pdf}, {"notes.docx", doc}, {"scan", pdf}};
    auto result = onenote_import::importNotebook(notebook, false, "");
    ASSERT_TRUE(result) << result.error().message;
    const std::string folder = "Travel \u203A 2024 \u203A Plans";
    ASSERT_EQ(result->sections.size(), 1u);
    EXPECT_EQ(result->sections[0].name, folder);
    EXPECT_EQ(result->sections[0].files,
              (std::vector<std::string>{"first.jotwick", "second.jotwick", "third.jotwick", "fourth.jotwick",
                                        "Plan.jotwick", "report.pdf", "scan.pdf", "plan (2).jotwick",
                                        "a-b-c.jotwick", "Untitled Page.jotwick"}));
    EXPECT_EQ(result->sections[0].parents,
              (std::vector<std::string>{"first.jotwick", "third.jotwick", "Plan.jotwick"}));
    EXPECT_EQ(
        readFile(notebooks() / "Trip" / store::fromUtf8(folder) / ".subpages"),
        R"({"Plan.jotwick":["report.pdf","scan.pdf"],"first.jotwick":["second.jotwick","third.jotwick"],"third.jotwick":["fourth.jotwick"]})");
    EXPECT_EQ(result->files, 3);            // two PDFs beside the page, the document inside it
    EXPECT_TRUE(result->warnings.empty());  // the attachment that is not a PDF stays in its page
    EXPECT_EQ(readFile(notebooks() / "Trip" / store::fromUtf8(folder) / "report.pdf"), "%PDF-1");

    // A page with printouts keeps its PDF out: the pictures already show it.
    onenote::Notebook printed;
    printed.sections.push_back(section({{"Doc", 0}}));
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    printed.sections[0].pages[0].images = {{0, 0, 1, 1, png, ".png", false, true}};
    printed.sections[0].pages[0].files = {{"report.pdf", pdf}};
    auto printedResult = onenote_import::importNotebook(printed, false, "");
    ASSERT_TRUE(printedResult);
    EXPECT_EQ(printedResult->notebook, "OneNote notebook");
    EXPECT_EQ(printedResult->files, 0);
    EXPECT_EQ(printedResult->sections[0].files, std::vector<std::string>{"Doc.jotwick"});

    // One whose printout cannot be shown keeps it, as the page's subpage.
    onenote::Notebook unshown;
    unshown.name = "Unshown";
    unshown.sections.push_back(section({{"Doc", 0}}));
    unshown.sections[0].pages[0].images = {{0, 0, 1, 1, png, ".xps", false, true}};
    unshown.sections[0].pages[0].files = {{"report.pdf", pdf}};
    auto unshownResult = onenote_import::importNotebook(unshown, false, "");
    ASSERT_TRUE(unshownResult);
    EXPECT_EQ(unshownResult->files, 1);
    EXPECT_EQ(unshownResult->sections[0].files, (std::vector<std::string>{"Doc.jotwick", "report.pdf"}));
}

TEST_F(Import, AFailurePartWayLeavesNoTrace) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a limit on file sizes (setrlimit)";
#else
    // The third page is too large to be written under a file size limit of this process.
    std::vector<std::uint8_t> noise(256 * 1024);
    std::uint64_t state = 88172645463325252ull;  // xorshift: bytes that do not compress
    for (auto& byte : noise) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    onenote::Notebook notebook;
    notebook.name = "Work";
    notebook.sections.push_back(section({{"one", 0}, {"two", 0}, {"three", 0}}));
    notebook.sections[0].pages[2].images = {{0, 0, 1, 1, noise, ".png", false, false}};
    fs::create_directories(notebooks() / "Existing");

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = onenote_import::importNotebook(notebook, false, "");
    ::setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "could not write \"three.jotwick\"");
    EXPECT_EQ(entries(notebooks()), std::vector<std::string>{"Existing"});
#endif
}

TEST_F(Import, LongTitlesInAnyScriptBecomeFileNames) {
    std::string title;
    for (int i = 0; i < 150; ++i) title += "\xE6\xBC\xA2";  // three bytes a character
    onenote::Notebook notebook;
    notebook.sections.push_back(section({{title, 0}, {title, 0}}));
    auto result = onenote_import::importNotebook(notebook, false, "");
    ASSERT_TRUE(result) << result.error().message;
    const auto& files = result->sections[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], title.substr(0, 198) + ".jotwick");
    EXPECT_EQ(files[1], title.substr(0, 198) + " (2).jotwick");
}

}  // namespace
