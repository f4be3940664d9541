#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include "temp_files.h"

namespace platform {
namespace {

using MappedFileTest = testing::TempFiles;

TEST_F(MappedFileTest, ShowsTheBytesOfARegularFile) {
    std::string content(70000, 'x');
    content[0] = '\0';
    content.back() = 'z';
    for (const std::string& bytes : {content, std::string("small"), std::string()}) {
        put("file", bytes);
        Result<MappedFile> mapped = MappedFile::open(root() / "file");
        ASSERT_TRUE(mapped.has_value()) << mapped.error().message;
        EXPECT_EQ(mapped->bytes(), bytes);
        MappedFile moved = std::move(*mapped);
        EXPECT_EQ(moved.bytes(), bytes);
    }
}

TEST_F(MappedFileTest, RefusesAMissingFileAndAFolder) {
    folder("folder");
    EXPECT_FALSE(MappedFile::open(root() / "missing").has_value());
    EXPECT_FALSE(MappedFile::open(root() / "folder").has_value());
}

}  // namespace
}  // namespace platform
