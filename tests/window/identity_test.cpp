#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "window/icon.h"
#include "window/tagger.h"

namespace {

std::string shippedIcon() {
    std::ifstream in(std::string(SKEIN_SOURCE_DIR) + "/web/skeinfold.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Icon, TheShippedIconDecodes) {
    auto picture = window::decodePng(shippedIcon());
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->width, 128);
    EXPECT_EQ(picture->height, 128);
    ASSERT_EQ(picture->argb.size(), 128u * 128u);
    EXPECT_EQ(picture->argb[0] >> 24, 0u) << "the corner outside the rounded square is transparent";
    const std::uint32_t inside = picture->argb[20 * 128 + 64];  // blue background near the top
    EXPECT_EQ(inside >> 24, 0xFFu);
    EXPECT_GT(inside & 0xFF, (inside >> 16) & 0xFF) << "more blue than red";
}

TEST(Icon, DamagedFilesAreRefused) {
    const std::string good = shippedIcon();
    for (const std::string& bad :
         {std::string(), std::string("GIF89a"), good.substr(0, 40), good.substr(0, good.size() / 2)})
        EXPECT_FALSE(window::decodePng(bad)) << bad.size();
}

TEST(WindowTagger, TagsEachWindowOnce) {
    std::vector<platform::WindowId> listed{1, 2};
    std::map<platform::WindowId, int> tags;
    window::WindowTagger tagger([&] { return listed; }, [&](platform::WindowId w) { ++tags[w]; });
    tagger.pass();
    tagger.pass();
    listed = {3, 2};  // a window whose title only now passes, one that left the list
    tagger.pass();
    listed = {1};
    tagger.pass();
    EXPECT_EQ(tags, (std::map<platform::WindowId, int>{{1, 1}, {2, 1}, {3, 1}}));
}

}  // namespace
