#include "http/static_files.h"

#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "test_server.h"

namespace {

// The files of a program folder, served as the program serves them: App Files and
// Notebooks are its own folders.
class StaticFiles : public ::testing::Test {
  protected:
    StaticFiles() {
        dir.write("App Files/Skeinfold.html",
                  "<!doctype html><title>Skeinfold</title><span id=\"app-version\">1.79</span>");
        dir.write("Notebooks/Work/Ideas/page one.jotwick", "PK\x03\x04rest");
        dir.write("Notebooks/Work/Ideas/doc.PDF", "%PDF-1.7 ...");
        dir.write("docs/index.html", "<p>index</p>");
        dir.write("data.bin", std::string("\x00\x01\x02", 3));
        dir.write("notes", "just text");
        dir.write("digits.txt", "0123456789");
    }
    TempDir dir;
    TestServer server{http::fileServer(dir.path(), {dir.path() / "App Files", dir.path() / "Notebooks"})};
};

TEST_F(StaticFiles, ChoosesContentTypesByExtensionThenContent) {
    const struct {
        const char* target;
        const char* type;
    } cases[] = {
        {"/App%20Files/Skeinfold.html", "text/html; charset=utf-8"},
        {"/Notebooks/Work/Ideas/page%20one.jotwick", "application/zip"},
        {"/Notebooks/Work/Ideas/doc.PDF", "application/pdf"},
        {"/data.bin", "application/octet-stream"},
        {"/notes", "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto answer = server.get(c.target);
        EXPECT_EQ(answer.status, 200) << c.target;
        EXPECT_EQ(answer.header("Content-Type"), c.type) << c.target;
    }
}

TEST_F(StaticFiles, HonoursRangesModificationTimesAndHead) {
    auto part = server.get("/digits.txt", {{"Range", "bytes=2-4"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "234");
    EXPECT_EQ(part.header("Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(server.get("/digits.txt", {{"Range", "bytes=-3"}}).body, "789");
    EXPECT_EQ(server.get("/digits.txt", {{"Range", "bytes=8-"}}).body, "89");
    auto beyond = server.get("/digits.txt", {{"Range", "bytes=20-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */10");

    auto whole = server.get("/digits.txt");
    const std::string modified = whole.header("Last-Modified");
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(server.get("/digits.txt", {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(server.get("/digits.txt", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status,
              200);

    auto head = server.fetch("HEAD", "/digits.txt");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(server.fetch("POST", "/digits.txt").body, "0123456789");
}

TEST_F(StaticFiles, ListsFoldersAndRedirectsLikeAFileServer) {
    auto bare = server.get("/Notebooks/Work?x=1");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.header("Location"), "Work/?x=1");

    auto listing = server.get("/Notebooks/Work/Ideas/");
    EXPECT_EQ(listing.status, 200);
    EXPECT_EQ(listing.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(listing.body.find("<a href=\"page%20one.jotwick\">page one.jotwick</a>"), std::string::npos);

    EXPECT_EQ(server.get("/docs/").body, "<p>index</p>");
    auto index = server.get("/docs/index.html");
    EXPECT_EQ(index.status, 301);
    EXPECT_EQ(index.header("Location"), "./");
    auto slashedFile = server.get("/notes/");
    EXPECT_EQ(slashedFile.status, 301);
    EXPECT_EQ(slashedFile.header("Location"), "../notes");
}

TEST_F(StaticFiles, StaysInsideItsFolder) {
    const std::filesystem::path outside = dir.path().parent_path() / "outside-secret.txt";
    std::ofstream(outside) << "secret";
    for (const char* target :
         {"/../outside-secret.txt", "/%2e%2e/outside-secret.txt", "/docs/..%2f..%2foutside-secret.txt",
          "/..%5coutside-secret.txt", "/missing.txt", "/docs/%00"}) {
        auto answer = server.get(target);
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
        if (answer.status != 301) {
            EXPECT_EQ(answer.status, 404) << target;
        }
    }
    std::filesystem::remove(outside);
    auto missing = server.get("/missing.txt");
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST(Sniffing, RecognisesCommonFormats) {
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
        {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"\x89PNG\r\n\x1a\nrest", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"GIF89a", "image/gif"},
        {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
        {"plain words", "text/plain; charset=utf-8"},
        {"", "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::sniffContentType(c.bytes), c.type) << c.bytes;
}

// Links that lead out of the program's folder are never followed; links inside it are.
TEST_F(StaticFiles, LinksLeadingOutAreNotFollowed) {
    if (!symlinksAvailable()) GTEST_SKIP() << "this system makes no symbolic links";
    TempDir outside;
    outside.write("secret.txt", "secret");
    outside.write("folder/inner.txt", "secret");
    namespace fs = std::filesystem;
    const fs::path& root = dir.path();
    fs::create_symlink(outside.path() / "secret.txt", root / "App Files/out.txt");
    fs::create_symlink(outside.path() / "folder", root / "Notebooks/Work/out");
    fs::create_symlink("/etc", root / "etc");
    fs::create_symlink(root / "digits.txt", root / "App Files/in.txt");
    fs::create_symlink("../docs", root / "App Files/docs");

    for (const char* target : {"/App%20Files/out.txt", "/Notebooks/Work/out/inner.txt",
                               "/Notebooks/Work/out/", "/etc/hostname", "/etc/"}) {
        auto answer = server.get(target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
    }
    EXPECT_EQ(server.get("/App%20Files/in.txt").body, "0123456789");
    EXPECT_EQ(server.get("/App%20Files/docs/").body, "<p>index</p>");
}

}  // namespace
