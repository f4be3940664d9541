#include "store/version_tag.h"

#include <gtest/gtest.h>

#include "platform/served_file.h"

namespace store {
namespace {

TEST(FileVersion, TagNamesSizeTimeAndIdentityInHexadecimal) {
    platform::FileStatus status;
    status.isRegular = true;
    status.size = 10;
    status.modifiedSeconds = 1767323045;
    status.modifiedNanoseconds = 5;
    status.identity = 0xa72308;
    const FileVersion version = fileVersion(status);
    EXPECT_EQ(version.tag, "\"a-1886caf21c963205-a72308\"");
    EXPECT_EQ(version.modified, 1767323045);

    status.size = 0;
    status.modifiedSeconds = -1;  // before 1970
    status.modifiedNanoseconds = 0;
    status.identity = ~0ull;
    EXPECT_EQ(fileVersion(status).tag, "\"0--3b9aca00-ffffffffffffffff\"");
}

}  // namespace
}  // namespace store
