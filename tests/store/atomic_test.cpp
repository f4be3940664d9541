#include "store/atomic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "temp_store.h"

namespace store {
namespace {

class AtomicWrite : public testing::TempStore {};

TEST_F(AtomicWrite, CreatesAndReplacesWithMode0644) {
    ASSERT_TRUE(writeFileAtomic(root() / "a.jotwick", "first").has_value());
    ASSERT_TRUE(writeFileAtomic(root() / "a.jotwick", "second, longer").has_value());
    EXPECT_EQ(fileText("a.jotwick"), "second, longer");
    struct stat info {};
    ASSERT_EQ(stat((root() / "a.jotwick").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(entries(""), std::vector<std::string>{"a.jotwick"});
}

TEST_F(AtomicWrite, FailureLeavesOldContentAndNoTemporaryFile) {
    put("a.jotwick", "old");
    // A folder cannot be replaced by a file: the rename fails.
    folder("dir.jotwick/inner");
    EXPECT_FALSE(writeFileAtomic(root() / "dir.jotwick", "new").has_value());
    EXPECT_FALSE(writeFileAtomic(root() / "missing" / "a.jotwick", "new").has_value());
    EXPECT_EQ(fileText("a.jotwick"), "old");
    EXPECT_EQ(entries(""), (std::vector<std::string>{"a.jotwick", "dir.jotwick"}));
}

TEST_F(AtomicWrite, UnfinishedWriteLeavesTheTargetAlone) {
    put("a.jotwick", "old");
    {
        Result<AtomicFile> file = AtomicFile::create(root() / "a.jotwick");
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write("half").has_value());
        std::vector<std::string> during = entries("");
        ASSERT_EQ(during.size(), 2u);
        EXPECT_TRUE(during[1].ends_with(".tmp")) << during[1];
    }
    EXPECT_EQ(fileText("a.jotwick"), "old");
    EXPECT_EQ(entries(""), std::vector<std::string>{"a.jotwick"});
}

TEST_F(AtomicWrite, LongNamesGetShortTemporaryNames) {
    std::string name = std::string(240, 'n') + ".jotwick";
    ASSERT_TRUE(writeFileAtomic(root() / name, "content").has_value());
    EXPECT_EQ(fileText(name), "content");
}

TEST_F(AtomicWrite, ConcurrentWritesOfOnePathNeverMix) {
    constexpr int kWriters = 16;
    std::vector<std::string> bodies;
    for (int i = 0; i < kWriters; ++i)
        bodies.push_back(std::string(256 * 1024 + i, static_cast<char>('a' + i)));
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back(
            [&, i] { EXPECT_TRUE(writeFileAtomic(root() / "p.jotwick", bodies[i]).has_value()); });
    }
    for (auto& writer : writers) writer.join();
    std::string result = fileText("p.jotwick");
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), result), bodies.end())
        << "mixed content, size " << result.size();
    EXPECT_EQ(entries(""), std::vector<std::string>{"p.jotwick"});
}

}  // namespace
}  // namespace store
