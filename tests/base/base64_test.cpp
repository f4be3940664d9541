#include "base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Base64, EncodesWithPadding) {
    const struct {
        std::string in, out;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base::base64(c.in), c.out);
        EXPECT_EQ(base::decodeBase64(c.out), c.in) << c.out;
    }
}

// What data URLs in page files may hold besides the plain form: no padding, line breaks,
// the URL-safe digits; anything else is refused rather than read as other bytes.
TEST(Base64, DecodesLenientFormsAndRefusesOtherCharacters) {
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"Zm9vYg", "foob"},      {"Zm9v\r\nYg==", "foob"},  {"-_4=", "\xfb\xfe"},
        {"Zm9v!", std::nullopt}, {"Zm9v%3D", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(base::decodeBase64(c.in), c.out) << c.in;
}

}  // namespace
