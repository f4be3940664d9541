#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "../api_fixture.h"

namespace store {
namespace {

class TreeApi : public testing::StoreApi {};

TEST_F(TreeApi, EmptyStoreAndEmptyFolders) {
    EXPECT_EQ(get("/api/tree").body, "{\"notebooks\":[]}\n");
    folder("Work/Ideas");
    folder("Home");
    auto res = get("/api/tree");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "application/json");
    EXPECT_EQ(res.header("Cache-Control"), "no-store");
    EXPECT_EQ(res.body,
              "{\"notebooks\":[{\"name\":\"Home\",\"sections\":[]},"
              "{\"name\":\"Work\",\"sections\":[{\"name\":\"Ideas\",\"files\":[]}]}]}\n");
}

TEST_F(TreeApi, ListsOnlyNotebooksSectionsAndStoreFiles) {
    if (!symlinksAvailable()) GTEST_SKIP() << "this system makes no symbolic links";
    put("Work/Ideas/First.jotwick");
    put("Work/Ideas/Scan.pdf");
    put("Work/Ideas/.hidden.jotwick");          // files are listed as they are
    put("Work/Ideas/.Scan.pdf.notes.jotwick");  // but the notes of a PDF go with the PDF
    put("Work/Ideas/notes.txt");
    put("Work/Ideas/First.jotwick.tmp");
    put("Work/Ideas/.order", R"(["Scan.pdf"])");
    put("Work/Ideas/.subpages", "{}");
    folder("Work/Ideas/folder.jotwick");
    folder("Work/.import-working");
    folder(".deleted/Old (2026-01-01 00.00.00)");
    folder(".archive/Gone");
    put("loose.jotwick");
    put("Work/loose.jotwick");
    std::filesystem::create_directory_symlink(root() / "Work", root() / "Linked");
    std::filesystem::create_directory_symlink(root() / "Work/Ideas", root() / "Work/LinkedSection");
    EXPECT_EQ(get("/api/tree").body,
              "{\"notebooks\":[{\"name\":\"Work\",\"sections\":[{\"name\":\"Ideas\",\"files\":["
              "{\"name\":\"Scan.pdf\"},{\"name\":\".hidden.jotwick\"},{\"name\":\"First.jotwick\"}]}]}]}\n");
}

// A name with the characters that JSON answers escape, as far as file names may hold them.
#ifdef _WIN32
const std::string kMarkupName = "b&";
const std::string kMarkupEscaped = "b\\u0026";
#else
const std::string kMarkupName = "b<&>";
const std::string kMarkupEscaped = "b\\u003c\\u0026\\u003e";
#endif

TEST_F(TreeApi, FollowsOrderFilesAtEveryLevel) {
    for (const char* name : {"A", "B", "C"}) folder(name);
    put(".order", R"(["C","Z","A"])");
    folder("A/s1");
    folder("A/s2");
    put("A/.order", R"(["s2","s1"])");
    put("A/s2/a.jotwick");
    put("A/s2/" + kMarkupName + ".jotwick");
    put("A/s2/.order", "[not json");
    EXPECT_EQ(get("/api/tree").body,
              "{\"notebooks\":[{\"name\":\"C\",\"sections\":[]},{\"name\":\"A\",\"sections\":["
              "{\"name\":\"s2\",\"files\":[{\"name\":\"a.jotwick\"},{\"name\":\"" +
                  kMarkupEscaped +
                  ".jotwick\"}]},"
                  "{\"name\":\"s1\",\"files\":[]}]},{\"name\":\"B\",\"sections\":[]}]}\n");
}

// Only a plain ".order" file counts: a link, a folder or a pipe by that name is passed
// over (a pipe would never end).
TEST_F(TreeApi, OrderFilesThatAreNotPlainFilesAreIgnored) {
    put("B/s2/b.jotwick");
    put("B/s2/a.jotwick");
    folder("B/s1");
    folder("A");
    put("elsewhere.order", R"(["B","A"])");
    std::filesystem::create_directory(root() / "B/.order");
#ifndef _WIN32  // no symbolic links or pipes here on Windows: the folder case alone
    std::filesystem::create_symlink(root() / "elsewhere.order", root() / ".order");
    ASSERT_EQ(mkfifo((root() / "B/s2/.order").c_str(), 0644), 0);
#endif
    EXPECT_EQ(get("/api/tree").body,
              "{\"notebooks\":[{\"name\":\"A\",\"sections\":[]},{\"name\":\"B\",\"sections\":["
              "{\"name\":\"s1\",\"files\":[]},"
              "{\"name\":\"s2\",\"files\":[{\"name\":\"a.jotwick\"},{\"name\":\"b.jotwick\"}]}]}]}\n");
}

TEST_F(TreeApi, CreatesTheStoreFolderAndAnswersEveryMethod) {
    std::filesystem::remove(root());
    EXPECT_EQ(call("POST", "/api/tree").body, "{\"notebooks\":[]}\n");
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    EXPECT_EQ(call("DELETE", "/api/tree").status, 200);
}

TEST_F(TreeApi, UnreadableNotebookIsLeftOut) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no permission bits to take away";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    folder("Locked/S");
    folder("Open");
    std::filesystem::permissions(root() / "Locked", std::filesystem::perms::none);
    EXPECT_EQ(get("/api/tree").body, "{\"notebooks\":[{\"name\":\"Open\",\"sections\":[]}]}\n");
    std::filesystem::permissions(root() / "Locked", std::filesystem::perms::owner_all);
#endif
}

// Sets the time of last change of a file or a folder.
void setChangeTime(const std::filesystem::path& path, std::filesystem::file_time_type time) {
#ifdef _WIN32
    // The library sets it on files only: a folder needs a handle of its own.
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::filesystem::file_time_type::clock::to_sys(time).time_since_epoch());
    const auto ticks = static_cast<std::uint64_t>(since1970.count() / 100 + 116444736000000000LL);
    const FILETIME stamp{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(::SetFileTime(handle, nullptr, nullptr, &stamp)) << path;
    ::CloseHandle(handle);
#else
    std::filesystem::last_write_time(path, time);
#endif
}

// The tree keeps folder listings between requests; each change made from outside, to
// folders whose times lie in the past, shows in the next answer.
TEST_F(TreeApi, SeesOutsideChangesToFoldersReadBefore) {
    put("A/s/a.jotwick");
    put("A/s/b.jotwick");
    put("A/s/.order", R"(["b.jotwick"])");
    folder("B");
    auto age = [&](std::chrono::minutes ago) {
        auto then = std::filesystem::file_time_type::clock::now() - ago;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            setChangeTime(entry.path(), then);
        setChangeTime(root(), then);
    };
    auto pages = [&] {
        std::string body = get("/api/tree").body;
        std::string names;
        for (std::size_t at = body.find("\"name\":\""); at != std::string::npos;
             at = body.find("\"name\":\"", at + 1)) {
            names += body.substr(at + 8, body.find('"', at + 8) - at - 8) + " ";
        }
        return names;
    };
    age(std::chrono::minutes(60));
    EXPECT_EQ(pages(), "A s b.jotwick a.jotwick B ");

    put("A/s/.order", R"(["a.jotwick","b.jotwick"])");  // rewritten in place
    setChangeTime(root() / "A/s/.order",
                  std::filesystem::file_time_type::clock::now() - std::chrono::minutes(30));
    EXPECT_EQ(pages(), "A s a.jotwick b.jotwick B ");

    put("A/s/c.jotwick");
    std::filesystem::remove(root() / "B");
    EXPECT_EQ(pages(), "A s a.jotwick b.jotwick c.jotwick ");

    age(std::chrono::minutes(10));
    std::filesystem::rename(root() / "A/s", root() / "A/t");
    EXPECT_EQ(pages(), "A t a.jotwick b.jotwick c.jotwick ");
}

TEST_F(TreeApi, PreflightIsAnsweredWithoutBody) {
    auto res = call("OPTIONS", "/api/tree", "", {{"Origin", "http://localhost:8417"}});
    EXPECT_EQ(res.status, 204);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "http://localhost:8417");
    EXPECT_EQ(res.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
    EXPECT_EQ(res.header("Access-Control-Allow-Headers"),
              "Content-Type, X-Jotwick-Password, If-Match, If-None-Match");
}

}  // namespace
}  // namespace store
