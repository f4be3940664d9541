#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/files.h"
#include "temp_store.h"

namespace store {
namespace {

class PlatformFiles : public testing::TempStore {};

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

}  // namespace
}  // namespace store
