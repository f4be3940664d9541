#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimSpace) {
    struct Case {
        std::string_view text, want;
    };
    const Case cases[] = {
        {" \t\xC2\xA0x y\xE3\x80\x80\n", "x y"},  // no-break and ideographic spaces go too
        {"   ", ""},
        {"", ""},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xA0x\xA0", "\xA0x\xA0"},  // a lone byte is not a no-break space
        {"x\xE2\x80", "x\xE2\x80"},  // a cut-off sequence stays
    };
    for (const Case& c : cases) EXPECT_EQ(base::trimSpace(c.text), c.want) << c.text;
}

TEST(Text, DecodeUtf8) {
    struct Case {
        std::string_view text;
        char32_t value;
        std::size_t length;
    };
    // Malformed input gives U+FFFD with length 1, so a caller moves on by a single byte: after the
    // bad byte in "\xC3(" the "(" is still there to be read.
    const Case cases[] = {
        {"a", 'a', 1},       {"\xC3\xA9", 0xE9, 2}, {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3", 0xFFFD, 1}, {"\xC3(", 0xFFFD, 1},  {"\x80", 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        base::CodePoint got = base::decodeUtf8(c.text, 0);
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.length, c.length) << c.text;
    }
}

TEST(Text, CaseAndHex) {
    EXPECT_TRUE(base::equalFold("Content-Type", "content-TYPE"));
    EXPECT_FALSE(base::equalFold("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
    // A matching prefix is not enough; the lengths must agree.
    EXPECT_FALSE(base::equalFold("abc", "abcd"));
    EXPECT_EQ(base::lowerAscii("ABC-\xC3\x89z"), "abc-\xC3\x89z");
    EXPECT_EQ(base::hexValue('7'), 7);
    EXPECT_EQ(base::hexValue('f'), 15);
    EXPECT_EQ(base::hexValue('F'), 15);
    // -1 marks a character that is no hex digit, as 0 is a valid value.
    EXPECT_EQ(base::hexValue('g'), -1);
}

// Text and attribute values alike: every character HTML reads as markup, and nothing else.
TEST(Text, EscapeHtml) {
    EXPECT_EQ(base::escapeHtml("<a href=\"x\" title='y'>&amp; \xC3\xA9</a>"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp; \xC3\xA9&lt;/a&gt;");
}

}  // namespace
