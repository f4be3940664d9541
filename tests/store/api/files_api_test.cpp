#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <functional>
#include <thread>

#include "../../http/fake_http.h"
#include "../../http/raw_connection.h"
#include "../../platform/pipe_watch.h"
#include "../api_fixture.h"
#include "store/handlers.h"

namespace store {
namespace {

const std::string kForbidden = "names can't contain / \\ : * ? \" < > |";
#ifdef _WIN32
// Paths are UTF-16 there: bytes that are not UTF-8 make no path at all.
const std::string kNotUtf8 = "invalid path";
#else
const std::string kNotUtf8 = "invalid name";
#endif

class FilesApi : public testing::StoreApi {};

TEST_F(FilesApi, MkdirCreatesNotebooksAndSections) {
    EXPECT_EQ(post("/api/mkdir", R"({"notebook":"Work","section":""})").body, kOk);
    EXPECT_EQ(entries(""), std::vector<std::string>{"Work"});
    EXPECT_EQ(entries("Work"), std::vector<std::string>{});
    EXPECT_EQ(post("/api/mkdir", R"({"notebook":"Work"})").body, kOk);  // again: still fine
#ifndef _WIN32
    umask(022);
#endif
    EXPECT_EQ(post("/api/mkdir", R"({"Notebook":"Home","SECTION":"Ideas"})").body, kOk);
    for (const char* created : {"Home", "Home/Ideas"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root() / created)) << created;
#ifndef _WIN32  // Windows keeps no permission bits
        struct stat info {};
        ASSERT_EQ(stat((root() / created).c_str(), &info), 0) << created;
        EXPECT_EQ(info.st_mode & 0777, 0755u) << created;
#endif
    }
}

TEST_F(FilesApi, MkdirChecksOnlyNewNames) {
#ifdef _WIN32
    const std::string existing = ".ab";  // refused as a new name, and a name Windows allows
#else
    const std::string existing = "a:b";
#endif
    folder(existing);
    const struct {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {R"({"notebook":")" + existing + R"(","section":"Ideas"})", 200,
         kOk},  // an existing folder is not checked
#ifdef _WIN32   // there "c:" names a drive: a path that leaves the store
        {R"({"notebook":"c:d"})", 400, error("invalid path")},
#else
        {R"({"notebook":"c:d"})", 400, error(kForbidden)},
#endif
        {R"({"notebook":"Work","section":"x?"})", 400, error(kForbidden)},
        {R"({"notebook":"con"})", 400, error("\"con\" is reserved by Windows")},
        {R"({"notebook":""})", 400, error("notebook name required")},
        {R"({"section":"S"})", 400, error("notebook name required")},
        {R"({"notebook":5})", 400, error("notebook name required")},
        {"[1]", 400, error("notebook name required")},
        {R"({"notebook":"..","section":"x"})", 400, error("invalid path component")},
        {R"({"notebook":"Work","section":"../x"})", 400, error("invalid path component")},
        {R"({"notebook":"W","section":")" + std::string(5000, 'a') + "\"}", 400,
         error("notebook name required")},
    };
    for (const auto& c : cases) {
        auto res = post("/api/mkdir", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, c.answer) << c.body;
    }
    EXPECT_EQ(entries(""), (std::vector<std::string>{existing}));
}

TEST_F(FilesApi, ReadAnswersTheBytesWithTheirType) {
    std::string bytes("\x00\x01pdf\xff", 6);
    put("Work/Ideas/Doc.PDF", bytes);
#ifndef _WIN32
    put("Work/Ideas/Say \"hi\".jotwick", "page");
#endif
    auto pdf = get("/api/read?notebook=Work&section=Ideas&file=Doc.PDF");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.body, bytes);
    EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf.header("Content-Disposition"), "attachment; filename=\"Doc.PDF\"");
#ifndef _WIN32  // Windows allows no quote in a file's name
    auto page = get("/api/read?notebook=Work&section=Ideas&file=Say%20%22hi%22.jotwick");
    EXPECT_EQ(page.body, "page");
    EXPECT_EQ(page.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(page.header("Content-Disposition"), "attachment; filename=\"Say hi.jotwick\"");
#endif
}

TEST_F(FilesApi, ReadStreamsFilesOfEverySizeWhole) {
    // Around the size up to which header and body go out in one write, and well beyond it.
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 5u << 20}) {
        std::string bytes(size, '\0');
        std::uint32_t state = static_cast<std::uint32_t>(size);
        for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        const std::string name = std::to_string(size) + ".pdf";
        put("Work/Ideas/" + name, bytes);
        auto res = get("/api/read?notebook=Work&section=Ideas&file=" + name);
        EXPECT_EQ(res.status, 200) << size;
        EXPECT_EQ(res.body.size(), size);
        EXPECT_TRUE(res.body == bytes) << size;
        EXPECT_EQ(res.header("Content-Length"), std::to_string(size));
        EXPECT_EQ(res.header("Content-Type"), "application/pdf");
        EXPECT_EQ(res.header("Content-Disposition"), "attachment; filename=\"" + name + "\"");
    }
}

TEST_F(FilesApi, ReadRefusals) {
    put("Work/Ideas/notes.txt");
    folder("Work/Ideas/dir.jotwick");
    const struct {
        std::string query;
        int status;
        std::string message;
    } cases[] = {
        {"notebook=Work&section=Ideas", 400, "missing parameters"},
        {"notebook=Work&file=a.jotwick", 400, "missing parameters"},
        {"notebook=Work&section=Ideas&file=notes.txt", 403, "unsupported file type"},
        {"notebook=Work&section=Ideas&file=missing.jotwick", 404, "file not found"},
        {"notebook=Work&section=Ideas&file=dir.jotwick", 404, "file not found"},
        {"notebook=..&section=Ideas&file=a.jotwick", 400, "invalid path"},
    };
    for (const auto& c : cases) {
        auto res = get("/api/read?" + c.query);
        EXPECT_EQ(res.status, c.status) << c.query;
        EXPECT_EQ(res.body, error(c.message)) << c.query;
        EXPECT_EQ(res.header("Content-Type"), "application/json") << c.query;
    }
}

TEST_F(FilesApi, SaveStoresTheBodyAsSent) {
    const std::string bytes("PK\x03\x04\x00 any bytes \r\n", 18);
    EXPECT_EQ(post("/api/save?notebook=New&section=Fresh&file=First.jotwick", bytes).body, kOk);
    EXPECT_EQ(fileText("New/Fresh/First.jotwick"), bytes);
    EXPECT_EQ(post("/api/save?notebook=New&section=Fresh&file=First.jotwick", "").body, kOk);
    EXPECT_EQ(fileText("New/Fresh/First.jotwick"), "");
    EXPECT_EQ(entries("New/Fresh"), std::vector<std::string>{"First.jotwick"});
    EXPECT_FALSE(has("New/Fresh/.order"));
}

TEST_F(FilesApi, SaveCreatesTheNotesOfAPdf) {
    put("W/S/Scan.pdf", "%PDF-1.4");
    EXPECT_EQ(post("/api/save?notebook=W&section=S&file=.Scan.pdf.notes.jotwick", "notes").body, kOk);
    EXPECT_EQ(fileText("W/S/.Scan.pdf.notes.jotwick"), "notes");
    EXPECT_EQ(get("/api/read?notebook=W&section=S&file=.Scan.pdf.notes.jotwick").body, "notes");
    EXPECT_EQ(fileText("W/S/Scan.pdf"), "%PDF-1.4");
}

TEST_F(FilesApi, SaveChecksTheNameOfNewFilesOnly) {
#ifdef _WIN32
    const std::string existing = ".old.jotwick";  // refused as a new name, and a name Windows allows
#else
    const std::string existing = "con.jotwick";
#endif
    put("W/S/" + existing, "old");  // made outside the program
    EXPECT_EQ(post("/api/save?notebook=W&section=S&file=" + existing, "new").body, kOk);
    EXPECT_EQ(fileText("W/S/" + existing), "new");
    const struct {
        std::string query;
        int status;
        std::string message;
    } cases[] = {
        {"notebook=W&section=S&file=nul.jotwick", 400, "\"nul.jotwick\" is reserved by Windows"},
        {"notebook=W&section=S&file=a%3Fb.pdf", 400, kForbidden},
        {"notebook=W&section=S&file=.jotwick", 400, "names can't start with a dot"},
        {"notebook=W&section=S&file=a.txt", 403, "unsupported file type"},
        {"notebook=W&section=S", 400, "missing parameters"},
        {"notebook=W&section=%2e%2e&file=a.pdf", 400, "invalid path"},
        {"notebook=W&section=S&file=%ff%fe.jotwick", 400, kNotUtf8},
        {"notebook=W&section=%ff&file=a.jotwick", 400, kNotUtf8},
        {"notebook=%c0%af&section=S&file=a.jotwick", 400, kNotUtf8},
    };
    for (const auto& c : cases) {
        auto res = post("/api/save?" + c.query, "body");
        EXPECT_EQ(res.status, c.status) << c.query;
        EXPECT_EQ(res.body, error(c.message)) << c.query;
    }
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{existing});
    EXPECT_EQ(entries(""), std::vector<std::string>{"W"});
}

TEST_F(FilesApi, ReadAndSaveCarryTheFileVersion) {
    put("W/S/p.jotwick", "first");
    const std::string query = "/api/save?notebook=W&section=S&file=p.jotwick";
    auto read = get("/api/read?notebook=W&section=S&file=p.jotwick");
    const std::string tag = read.header("ETag");
    ASSERT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;
    EXPECT_TRUE(read.header("Last-Modified").ends_with(" GMT")) << read.header("Last-Modified");
    EXPECT_EQ(
        call("GET", "/api/read?notebook=W&section=S&file=p.jotwick", "", {{"If-None-Match", tag}}).status,
        304);

    // A save from the version that is stored succeeds and answers the new version.
    auto saved = call("POST", query, "second", {{"If-Match", tag}});
    EXPECT_EQ(saved.body, kOk);
    const std::string next = saved.header("ETag");
    EXPECT_NE(next, tag);
    EXPECT_EQ(get("/api/read?notebook=W&section=S&file=p.jotwick").header("ETag"), next);

    // The If-Match values, built from the version stored before each save.
    const struct {
        std::string name;
        std::function<std::string(const std::string&)> ifMatch;
        int status;
    } cases[] = {
        {"replaced version", [&](const std::string&) { return tag; }, 412},
        {"weak tag", [](const std::string& current) { return "W/" + current; }, 412},
        {"none listed", [&](const std::string&) { return "\"other\", " + tag; }, 412},
        {"one listed", [](const std::string& current) { return "\"other\", " + current; }, 200},
        {"any", [](const std::string&) { return std::string("*"); }, 200},
    };
    for (const auto& c : cases) {
        std::string current = get("/api/read?notebook=W&section=S&file=p.jotwick").header("ETag");
        auto res = call("POST", query, c.name, {{"If-Match", c.ifMatch(current)}});
        EXPECT_EQ(res.status, c.status) << c.name;
        if (c.status == 412) {
            EXPECT_EQ(res.body, error("the page was changed elsewhere")) << c.name;
        }
        EXPECT_EQ(fileText("W/S/p.jotwick") == c.name, c.status == 200) << c.name;
    }
    // A conditional save of a file that is not there does not create it; a save
    // without a condition replaces whatever is stored, as before.
    auto missing = call("POST", "/api/save?notebook=W&section=S&file=new.jotwick", "x", {{"If-Match", "*"}});
    EXPECT_EQ(missing.status, 412);
    EXPECT_FALSE(has("W/S/new.jotwick"));
    // Nor the section or notebook it was in, when they are gone too.
    for (const char* query : {"/api/save?notebook=W&section=Gone&file=p.jotwick",
                              "/api/save?notebook=Gone&section=S&file=p.jotwick"}) {
        EXPECT_EQ(call("POST", query, "x", {{"If-Match", tag}}).status, 412) << query;
    }
    EXPECT_FALSE(has("W/Gone"));
    EXPECT_FALSE(has("Gone"));
    EXPECT_EQ(post(query, "plain").body, kOk);
    EXPECT_EQ(fileText("W/S/p.jotwick"), "plain");
}

TEST_F(FilesApi, OfConcurrentSavesFromOneVersionOnlyOneSucceeds) {
    put("W/S/p.jotwick", "base");
    const std::string tag = get("/api/read?notebook=W&section=S&file=p.jotwick").header("ETag");
    constexpr int kSavers = 8;
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> savers;
    for (int i = 0; i < kSavers; ++i) {
        savers.emplace_back([&, i] {
            auto res = call("POST", "/api/save?notebook=W&section=S&file=p.jotwick",
                            std::string(1000 + i, 'a'), {{"If-Match", tag}});
            if (res.status == 200)
                ++succeeded;
            else
                EXPECT_EQ(res.status, 412);
        });
    }
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(succeeded, 1);
}

// Sends `head` and the first bytes of a much longer body on a new connection, and
// gives back what the server answers (within two seconds).
std::string sendBodyStart(std::uint16_t port, const std::string& head) {
    RawConnection connection(port);
    // The server skips up to 1 MiB of an unread body before it answers.
    connection.send(head + std::string(1024 * 1024 + 4096, 'x'));
    return connection.receive("}", std::chrono::seconds(2));
}

TEST_F(FilesApi, SaveOfADeclaredOversizedBodyIsRefusedUnread) {
    put("W/S/p.jotwick", "old");
    std::string answer = sendBodyStart(port(),
                                       "POST /api/save?notebook=W&section=S&file=p.jotwick HTTP/1.1\r\n"
                                       "Host: 127.0.0.1:" +
                                           std::to_string(port()) +
                                           "\r\n"
                                           "Content-Length: 209715201\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_TRUE(answer.ends_with(error("file is larger than 200 MiB"))) << answer;
    EXPECT_EQ(fileText("W/S/p.jotwick"), "old");
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{"p.jotwick"});
}

TEST_F(FilesApi, SaveOfAStreamedOversizedBodyChangesNothing) {
    put("W/S/p.jotwick", "old");
    http::testing::FakeRequest req("POST", "notebook=W&section=S&file=p.jotwick");
    constexpr std::uint64_t kMiB = 1024 * 1024;
    req.streamBody(std::string(kMiB, 'x'), 201);  // 201 MiB, no declared length
    http::testing::FakeResponse res;
    handleSave(req, res);
    EXPECT_EQ(res.status(), 413);
    EXPECT_EQ(res.body(), error("file is larger than 200 MiB"));
    EXPECT_LE(req.bytesHandedOver(), 200 * kMiB + 1);
    EXPECT_EQ(fileText("W/S/p.jotwick"), "old");
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{"p.jotwick"});
}

// A client that goes away in the middle of a large body, after much of it was written
// and the disk had started on it, changes nothing.
TEST_F(FilesApi, SaveCutOffMidBodyLeavesTheOldFile) {
    put("W/S/p.jotwick", "old");
    {
        RawConnection connection(port());
        connection.send("POST /api/save?notebook=W&section=S&file=p.jotwick HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port()) + "\r\nContent-Length: 31457280\r\n\r\n");
        connection.send(std::string(20 * 1024 * 1024, 'x'));
        // Most of it was read by now (the rest fits in the connection's buffers).
        ASSERT_EQ(entries("W/S").size(), 2u);
    }
    // The server notices the end of the connection on its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (entries("W/S").size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{"p.jotwick"});
    EXPECT_EQ(fileText("W/S/p.jotwick"), "old");
}

#ifndef _WIN32
// Whatever stands under the page's name is replaced, a named pipe too, without waiting
// for a writer to it.
TEST_F(FilesApi, SaveReplacesAPipeWithoutWaiting) {
    folder("W/S");
    ASSERT_EQ(mkfifo((root() / "W/S/p.jotwick").c_str(), 0644), 0);
    EXPECT_EQ(post("/api/save?notebook=W&section=S&file=p.jotwick", "new").body, kOk);
    EXPECT_EQ(fileText("W/S/p.jotwick"), "new");
}
#endif

#ifndef _WIN32
// A pipe named like a page or like a section's subpage file is refused by every reader at
// once, never waited on, and the requests after it answer as before.
TEST_F(FilesApi, APipeNamedLikeAStoreFileIsRefusedAtOnce) {
    put("W/S/other.jotwick", "damaged");
    platform::testing::PipeWatch page(root() / "W/S/pipe.jotwick");
    platform::testing::PipeWatch subpages(root() / "W/S/.subpages");
    const struct {
        const char* target;
        int status;
        std::string body;
    } cases[] = {
        {"/api/read?notebook=W&section=S&file=pipe.jotwick", 404, error("file not found")},
        {"/api/export?notebook=W&section=S&file=pipe.jotwick&format=html", 404, error("file not found")},
        {"/api/subpages?notebook=W&section=S", 200, "{}"},
        // Found by its title alone, as a damaged page is; again the same.
        {"/api/search?q=pipe", 200, ""},
        {"/api/search?q=pipe", 200, ""},
        {"/api/tree", 200, ""},
        {"/api/export?notebook=W", 200, ""},
    };
    for (const auto& c : cases) {
        auto res = get(c.target);
        EXPECT_EQ(res.status, c.status) << c.target;
        if (!c.body.empty()) {
            EXPECT_EQ(res.body, c.body) << c.target;
        }
    }
    EXPECT_NE(get("/api/search?q=pipe").body.find("\"file\":\"pipe.jotwick\""), std::string::npos);
}
#endif

TEST_F(FilesApi, ConcurrentSavesOfOnePageLeaveOneWholeBody) {
    constexpr int kSavers = 12;
    std::vector<std::string> bodies;
    for (int i = 0; i < kSavers; ++i)
        bodies.push_back(std::string(512 * 1024 + i * 7, static_cast<char>('A' + i)));
    std::vector<std::thread> savers;
    for (int i = 0; i < kSavers; ++i) {
        savers.emplace_back([&, i] {
            EXPECT_EQ(post("/api/save?notebook=W&section=S&file=p.jotwick", bodies[i]).body, kOk);
        });
    }
    for (auto& saver : savers) saver.join();
    std::string stored = fileText("W/S/p.jotwick");
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), stored), bodies.end())
        << "mixed body, size " << stored.size();
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{"p.jotwick"});
}

TEST_F(FilesApi, ConfigStoresAnyJsonValueAsSent) {
    EXPECT_EQ(get("/api/config").body, "{}");
    EXPECT_EQ(post("/api/config", "[1,2]").body, kOk);
    EXPECT_EQ(get("/api/config").body, "[1,2]");
    const std::string sent = " {\"theme\" : \"dark\", \"name\":\"\\ud800 broken\"}\n";
    EXPECT_EQ(post("/api/config", sent).body, kOk);
    EXPECT_EQ(get("/api/config").body, sent);
    const std::string bad[] = {"{", "", "[1] [2]", "{'a':1}", "[" + std::string(300 * 1024, ' ') + "]"};
    for (const std::string& body : bad) {
        auto res = post("/api/config", body);
        EXPECT_EQ(res.status, 400) << body.substr(0, 20);
        EXPECT_EQ(res.body, error("invalid JSON"));
    }
    EXPECT_EQ(get("/api/config").body, sent);
    auto put = call("PUT", "/api/config", "{}");
    EXPECT_EQ(put.status, 405);
    EXPECT_EQ(put.body, error("method not allowed"));
}

}  // namespace
}  // namespace store
