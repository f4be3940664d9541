/*
 * Checks the Reader's decoding of integers, extended GUIDs, arrays and serial numbers, and the
 * conversions of GUID text and UTF-16. The tables pair raw bytes with the expected value and, for
 * the Reader, with the position afterwards, since a wrong length would spoil every later read.
 * Errors stay in the Reader, so the tests look at error() or ok() after the call.
 */
#include "onenote/reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace onenote {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The GUID bytes run from 0x10 to 0x1F, so a first byte of 0x10 shows that reading began right
// behind the prefix.
Bytes withGuid(Bytes prefix) {
    for (int i = 0; i < 16; ++i) prefix.push_back(static_cast<std::uint8_t>(0x10 + i));
    return prefix;
}

TEST(Reader, ShortReadKeepsTheFirstErrorAndReadsZeroAfterwards) {
    Bytes b = {1, 2, 3};
    Reader r(b);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.error(), "onenote: unexpected end of data");
    EXPECT_EQ(r.pos(), 3u);
    EXPECT_EQ(r.u8(), 0u);
    r.seek(0);
    EXPECT_EQ(r.u8(), 0u);  // nothing is read once an error is recorded
    Bytes bad = {0x01};
    Reader r2(bad);
    // The byte 0x01 would be a malformed extended GUID, but the short read comes first and its
    // message must not be replaced, even after a seek.
    r2.u32();
    r2.seek(0);
    r2.fssExGuid();
    EXPECT_EQ(r2.error(), "onenote: unexpected end of data");
}

TEST(Reader, CompactU64Forms) {
    // The lowest set bit of the first byte gives the length: bit 0 means one byte, bit 1 two, bit
    // 2 three, and the value lies above that bit. 0x80 is followed by eight bytes taken whole, and
    // 0x00 is zero.
    struct Case {
        Bytes in;
        std::uint64_t want;
        std::size_t used;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x03}, 1, 1},
        {{0xFF}, 127, 1},
        {{0x06, 0x01}, 0x41, 2},          // 0x0106 >> 2
        {{0x04, 0x00, 0x01}, 0x2000, 3},  // 0x010004 >> 3
        {{0x80, 1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ULL, 9},
    };
    for (const Case& c : cases) {
        Reader r(c.in);
        EXPECT_EQ(r.compactU64(), c.want);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.pos(), c.used);
    }
}

TEST(Reader, CompactExtendedGuidForms) {
    // In the one-byte prefixes N lies above the low three bits: 0x04 gives 0 and 0x0C gives 1. The
    // nil form is a single byte with no GUID after it.
    struct Case {
        Bytes in;
        std::uint32_t n;
        bool nil;
    } cases[] = {
        {{0x00}, 0, true},
        {withGuid({0x04}), 0, false},
        {withGuid({0x0C}), 1, false},
        {withGuid({0xE0, 0x01}), 7, false},        // 0x01 << 2 | 0xE0 >> 6
        {withGuid({0xC0, 0x02, 0x00}), 5, false},  // 0x0002 << 1 | 1
        {withGuid({0x80, 0x78, 0x56, 0x34, 0x12}), 0x12345678, false},
    };
    for (const Case& c : cases) {
        Reader r(c.in);
        ExGuid e = r.fssExGuid();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.pos(), c.in.size());
        EXPECT_EQ(e.n, c.n);
        EXPECT_EQ(e.guid.isNil(), c.nil);
        if (!c.nil) {
            EXPECT_EQ(e.guid.b[0], 0x10);
        }
    }
    Bytes bad = {0x01, 0x00};
    Reader r(bad);
    EXPECT_TRUE(r.fssExGuid().isNil());
    EXPECT_EQ(r.error(), "onenote: malformed OneDrive file");
}

TEST(Reader, ArrayCountBeyondTheBytesLeftReadsNothing) {
    Bytes b = {0x07, 0x00, 0x00};  // count 3, two bytes left
    Reader r(b);
    EXPECT_TRUE(r.fssExGuids().empty());
    EXPECT_EQ(r.error(), "onenote: unexpected end of data");
    Reader r2(b);
    EXPECT_TRUE(r2.cellIDs().empty());
    EXPECT_EQ(r2.error(), "onenote: unexpected end of data");
    Bytes two = {0x05, 0x00, 0x00};  // two nil ExGuids
    Reader r3(two);
    EXPECT_EQ(r3.fssExGuids().size(), 2u);
    EXPECT_TRUE(r3.ok());
}

TEST(Reader, SerialNumberLength) {
    // A zero first byte is the whole serial number, so 0xAA stays unread. The full form below
    // takes 1 + 16 + 8 = 25 bytes.
    Bytes null = {0x00, 0xAA};
    Reader r(null);
    EXPECT_EQ(r.serial(), Serial{});
    EXPECT_EQ(r.pos(), 1u);
    Bytes full = withGuid({0x42});
    for (int i = 0; i < 8; ++i) full.push_back(static_cast<std::uint8_t>(i == 0 ? 9 : 0));
    Reader r2(full);
    Serial s = r2.serial();
    EXPECT_EQ(r2.pos(), 25u);
    EXPECT_EQ(s.n, 9u);
    EXPECT_EQ(s.g.b[0], 0x10);
}

TEST(Reader, GuidTextForms) {
    for (const char* text : {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}", "7b5c52e4-d88c-4da7-aeb1-5378d02996d3",
                             "{7b5c52e4-D88C-4da7-AEB1-5378d02996d3}"}) {
        auto g = parseGuid(text);
        ASSERT_TRUE(g) << text;
        EXPECT_EQ(g->toString(), "{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}");
        EXPECT_EQ(*g, known().sectionFileType);
        EXPECT_EQ(g->b[0], 0xE4);  // first group little-endian
        EXPECT_EQ(g->b[8], 0xAE);  // last groups in order
    }
    // One group is missing. The message quotes the text without its braces.
    auto bad = parseGuid("{7B5C52E4-D88C-4DA7-AEB1}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "onenote: bad guid \"7B5C52E4-D88C-4DA7-AEB1\"");
    EXPECT_EQ((ExGuid{known().sectionFileType, 2}).toString(), "{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3},2");
}

TEST(Reader, Utf16Strings) {
    // Text ends at a zero unit, and an odd last byte is dropped. An unpaired surrogate becomes
    // U+FFFD while the unit after it is kept.
    struct Case {
        Bytes in;
        std::string want;
    } cases[] = {
        {{'A', 0, 'B', 0, 0, 0, 'C', 0, 'D', 0}, "AB"},
        {{'A', 0, 'B'}, "A"},
        {{}, ""},
        {{0xE9, 0x00, 0xAC, 0x20}, "\xC3\xA9\xE2\x82\xAC"},  // é €
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},      // a surrogate pair
        {{0x3D, 0xD8, 'x', 0},
         "\xEF\xBF\xBD"
         "x"},  // an unpaired surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(utf16String(c.in), c.want);
}

}  // namespace
}  // namespace onenote
