#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "pipe_watch.h"
#include "platform/served_file.h"
#include "temp_files.h"

namespace platform {
namespace {

class PlatformFiles : public testing::TempFiles {};

TEST_F(PlatformFiles, ReadWholeFileGivesEveryByte) {
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 3u << 20}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        put("f.bin", bytes);
        auto read = platform::readWholeFile(root() / "f.bin");
        ASSERT_TRUE(read) << size;
        EXPECT_TRUE(*read == bytes) << size;
    }
    folder("dir");
    EXPECT_EQ(platform::readWholeFile(root() / "dir").error().message, "is a folder");
    EXPECT_FALSE(platform::readWholeFile(root() / "missing"));
}

TEST_F(PlatformFiles, ListEntriesTellsFoldersFromEverythingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes and symbolic links are POSIX";
#else
    folder("list/sub");
    folder("list/.hidden");
    put("list/file.jotwick");
    put("list/.order");
    std::filesystem::create_directory_symlink(root() / "list/sub", root() / "list/link-to-folder");
    std::filesystem::create_symlink(root() / "list/file.jotwick", root() / "list/link-to-file");
    std::filesystem::create_symlink(root() / "nowhere", root() / "list/dangling");
    mkfifo((root() / "list/pipe").c_str(), 0644);
    auto entries = platform::listEntries(root() / "list");
    ASSERT_TRUE(entries);
    std::vector<std::pair<std::string, bool> > got;
    for (const auto& entry : *entries) got.emplace_back(entry.name, entry.isFolder);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, bool> > expected = {
        {".hidden", true},       {".order", false},         {"dangling", false}, {"file.jotwick", false},
        {"link-to-file", false}, {"link-to-folder", false}, {"pipe", false},     {"sub", true},
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(platform::listEntries(root() / "missing"));
    EXPECT_FALSE(platform::listEntries(root() / "list/file.jotwick"));
#endif
}

// The folder walk of the tree relies on these: no link is followed, only plain files are
// read, and a stamp seen from the parent is the stamp seen from the open folder or file.
TEST_F(PlatformFiles, FolderHandleOpensAndReadsByNameWithoutFollowingLinks) {
    folder("top/sub");
    put("top/sub/.order", R"(["a"])");
    put("top/file.txt", "hello");
#ifndef _WIN32  // no symbolic links or pipes here on Windows: those names are then missing
    std::filesystem::create_directory_symlink(root() / "top/sub", root() / "top/link");
    std::filesystem::create_symlink(root() / "top/file.txt", root() / "top/file-link");
    mkfifo((root() / "top/pipe").c_str(), 0644);
#endif
    auto top = platform::FolderHandle::open(root() / "top");
    ASSERT_TRUE(top);
    EXPECT_FALSE(platform::FolderHandle::open(root() / "missing"));

    auto sub = top->openFolder("sub");
    ASSERT_TRUE(sub);
    for (std::string_view name : std::initializer_list<std::string_view>{
             "link", "file.txt", "missing", "pipe", std::string_view("sub\0x", 5)})
        EXPECT_FALSE(top->openFolder(name)) << name;

    auto file = top->readFile("file.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, "hello");
    EXPECT_EQ(file->stamp.size, 5u);
    for (std::string_view name : std::initializer_list<std::string_view>{
             "file-link", "sub", "pipe", "missing", std::string_view("file.txt\0", 9)})
        EXPECT_FALSE(top->readFile(name)) << name;

    EXPECT_EQ(top->entryStamp("file.txt").value(), file->stamp);
    EXPECT_EQ(top->entryStamp("sub").value(), sub->stamp().value());
    EXPECT_EQ(top->entryStamp("sub/.order").value(), sub->readFile(".order").value().stamp);
    EXPECT_NE(top->entryStamp("link").value(), sub->stamp().value());  // the link's own
    EXPECT_EQ(top->entryStamp("missing").value(), std::nullopt);
    EXPECT_EQ(top->entryStamp("sub/missing").value(), std::nullopt);
}

#ifndef _WIN32
// Every way of opening a file to read it refuses a pipe under a file's name at once, and
// keeps what it opens blocking (a regular file reads to its end).
TEST_F(PlatformFiles, ReadersRefuseAPipeWithoutWaiting) {
    put("file.txt", "hello");
    testing::PipeWatch pipe(root() / "pipe");
    const auto path = root() / "pipe";
    for (FinalLink link : {FinalLink::follow, FinalLink::refuse}) {
        auto read = platform::readWholeFile(path, link);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, "not a regular file");
        EXPECT_EQ(read.error().status, 404);
        EXPECT_EQ(platform::readWholeFile(root() / "file.txt", link).value(), "hello");
    }
    for (auto open : {&platform::ReadableFile::open, &platform::ReadableFile::openLinkFree}) {
        auto opened = open(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().status, 404);
        auto file = open(root() / "file.txt");
        ASSERT_TRUE(file);
        char bytes[8] = {};
        EXPECT_EQ(file->readAt(bytes, sizeof bytes, 0).value(), 5u);
    }
    EXPECT_FALSE(platform::FolderHandle::open(root()).value().readFile("pipe"));
    // These answer too, whatever they answer.
    (void)platform::FileHold::of(path);
    (void)platform::syncPath(path);
}
#endif

TEST_F(PlatformFiles, FolderHandleListsFromTheBeginningEachTime) {
    for (int i = 0; i < 300; ++i) put("many/page " + std::to_string(i) + " with a long name.jotwick");
    auto many = platform::FolderHandle::open(root() / "many");
    ASSERT_TRUE(many);
    auto names = [&] {
        std::vector<std::string> got;
        auto listed = many->entries();
        for (auto& entry : listed.value()) got.push_back(entry.name);
        std::sort(got.begin(), got.end());
        return got;
    };
    const std::vector<std::string> first = names();
    EXPECT_EQ(first, entries("many"));
    EXPECT_EQ(names(), first);
}

}  // namespace
}  // namespace platform
