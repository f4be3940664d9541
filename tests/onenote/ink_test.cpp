/*
 * Checks how packed pen strokes become points, pen styles and vertical room on a page. One test
 * feeds raw bytes to decodeSigned; the others go through inkWith, which packs a path, stores it in
 * a chain of objects in a SectionBuilder, and lets b.page() read it back. extentBefore measures
 * ink indirectly, by where the next picture lands. Ink coordinates are 2540 to the inch, while
 * outline positions and offsets are stored in half inches.
 */
#include "onenote/ink.h"

#include <gtest/gtest.h>

#include <cmath>

#include "section_builder.h"

namespace onenote {
namespace {

using testfile::Bytes;
using testfile::PropWriter;
using testfile::SectionBuilder;

enum : std::uint32_t {
    pInkData = 0x20003415,
    pInkScaleX = 0x14001C46,
    pInkBoundingBox = 0x1C003418,
    pInkStrokes = 0x24003416,
    pStrokeProperties = 0x20003409,
    pStrokePath = 0x1C00340B,
    pDimensions = 0x1C00340A,
    pPenWidth = 0x1400340C,
    pPenHeight = 0x1400340D,
    pPenColor = 0x1400340F,
    pTransparency = 0x0C003414,
    pRasterOperation = 0x0C003413,
    pPenTip = 0x0C003412,
};

TEST(DecodeSigned, Values) {
    // The first number is twice the count, the others hold a sign in their lowest bit: 04 02 03 is
    // a count of 2, then +1 and -1. Bytes AC 02 give 44 + 2 * 128 = 300, so 150. A count larger
    // than the bytes left is refused as too short, a number cut in its middle as ending early.
    struct Case {
        Bytes in;
        std::vector<std::int64_t> want;
        std::string err;
    } cases[] = {
        {{0x04, 0x02, 0x03}, {1, -1}, ""},
        {{0x05, 0x00, 0x01}, {0, 0}, ""},
        {{0x02, 0xAC, 0x02}, {150}, ""},  // 300 in two bytes
        {{0x00}, {}, ""},
        {{0x02}, {}, "onenote: ink data too short"},
        {{0x08, 0x02}, {}, "onenote: ink data too short"},
        {{}, {}, "onenote: ink data ends early"},
        {{0x02, 0x80}, {}, "onenote: ink data ends early"},
        {Bytes(11, 0x80), {}, "onenote: ink number too long"},
    };
    for (const Case& c : cases) {
        auto got = decodeSigned(c.in);
        if (c.err.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.err);
        }
    }
}

Bytes packed(const std::vector<std::int64_t>& values) {
    Bytes out;
    // Writes seven bits at a time, lowest first, with the top bit set while more follow: 2540 is
    // doubled to 5080 and becomes D8 27. The do loop makes zero take one byte.
    auto put = [&](std::uint64_t v) {
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            out.push_back(v ? b | 0x80 : b);
        } while (v);
    };
    put(2 * values.size());
    for (std::int64_t v : values)
        put(v < 0 ? 2 * static_cast<std::uint64_t>(-v) + 1 : 2 * static_cast<std::uint64_t>(v));
    return out;
}

Bytes descriptors(const std::vector<onenote::Guid>& channels) {
    Bytes out;
    for (const Guid& g : channels) {
        testfile::putGuid(out, g);
        out.resize(out.size() + 16, 0);
    }
    return out;
}

// An ink container with one stroke; the path holds X deltas then Y deltas (then others).
ExGuid inkWith(SectionBuilder& b, const std::vector<std::int64_t>& path, PropWriter style,
               const std::vector<Guid>& channels = {known().inkX, known().inkY}, PropWriter container = {}) {
    // Objects are added from the innermost outwards, because each one needs the ID of the object
    // it refers to.
    ExGuid props = b.add(0x60046, style.bytes(pDimensions, descriptors(channels)));
    ExGuid stroke =
        b.add(jcidInkStroke, PropWriter().refs(pStrokeProperties, {props}).bytes(pStrokePath, packed(path)));
    Bytes box(16, 0);
    ExGuid data = b.add(0x60047, PropWriter().bytes(pInkBoundingBox, box).refs(pInkStrokes, {stroke}));
    return b.add(jcidInkContainer, container.refs(pInkData, {data}));
}

const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};

// The y at which a picture after the ink lands in the same outline: the ink's extent.
double extentBefore(SectionBuilder& b, ExGuid ink, const Page*& page) {
    ExGuid pic = b.add(jcidImageNode, PropWriter().refs(testfile::pPictureContainer, {b.fileData(png, "")}));
    // The outline starts at 2 inches (stored as 4), so that is taken off the picture's y. The
    // result is -1 if no picture was read.
    b.content = {b.outline({b.element({ink}), b.element({pic})}, 2, 4)};
    page = &b.page();
    return page->images.empty() ? -1 : page->images[0].y - 2;
}

TEST(InkRec, PointsAndExtent) {
    SectionBuilder b;
    const Page* p = nullptr;
    // The path splits evenly over two channels: X deltas 2540, 2540 add up to 1 and 2 inches, Y
    // deltas 0, 2540 to 0 and 1. The outline's origin (1, 2) turns these into (2, 2) and (3, 3).
    double extent = extentBefore(b, inkWith(b, {2540, 2540, 0, 2540}, PropWriter()), p);
    ASSERT_EQ(p->ink.size(), 1u);
    const InkStroke& s = p->ink[0];
    EXPECT_EQ(s.points, (std::vector<std::pair<double, double>>{{2, 2}, {3, 3}}));
    EXPECT_EQ(extent, 1);
    EXPECT_EQ(s.width, 0.02);
    EXPECT_EQ(s.color, 0u);
    EXPECT_EQ(s.alpha, 1);
    EXPECT_FALSE(s.highlighter);
}

TEST(InkRec, ExtraChannelsAndScale) {
    SectionBuilder b;
    Guid pressure = testfile::guid(0x77);
    // Nine values over three channels give three points; the third channel is dropped. X is 1270 *
    // 2 / 2540 = 1, and Y stays 2540 / 2540 = 1 because only the X scale is set.
    b.content = {inkWith(b, {1270, 0, 0, 2540, 0, 0, 9, 9, 9}, PropWriter(),
                         {known().inkX, known().inkY, pressure}, PropWriter().f32(pInkScaleX, 2))};
    const Page& p = b.page();
    ASSERT_EQ(p.ink.size(), 1u);
    EXPECT_EQ(p.ink[0].points, (std::vector<std::pair<double, double>>{{1, 1}, {1, 1}, {1, 1}}));
}

TEST(InkRec, Style) {
    // Width is the geometric mean of pen width and height: the root of 100 * 400 is 200. Red and
    // blue change places in the colour. A pen tip of 1 makes a highlighter only together with
    // transparency.
    struct Case {
        PropWriter style;
        double width;
        std::uint32_t color;
        double alpha;
        bool highlighter;
    } cases[] = {
        {PropWriter().f32(pPenWidth, 100).f32(pPenHeight, 400), 200.0 / 2540, 0, 1, false},
        {PropWriter().f32(pPenWidth, 100), 100.0 / 2540, 0, 1, false},
        {PropWriter().u32(pPenColor, 0x0000FF), 0.02, 0xFF0000, 1, false},
        {PropWriter().u32(pTransparency, 128).u32(pPenTip, 1), 0.02, 0, 1 - 128.0 / 255, true},
        {PropWriter().u32(pPenTip, 1), 0.02, 0, 1, false},
        {PropWriter().u32(pRasterOperation, 9), 0.02, 0, 1, true},
    };
    for (Case& c : cases) {
        SectionBuilder b;
        b.content = {inkWith(b, {0, 0}, c.style)};
        const Page& p = b.page();
        ASSERT_EQ(p.ink.size(), 1u);
        EXPECT_DOUBLE_EQ(p.ink[0].width, c.width);
        EXPECT_EQ(p.ink[0].color, c.color);
        EXPECT_DOUBLE_EQ(p.ink[0].alpha, c.alpha);
        EXPECT_EQ(p.ink[0].highlighter, c.highlighter);
    }
}

TEST(InkRec, StrokesWithoutChannelsOrPathAreSkipped) {
    SectionBuilder b;
    // The three strokes lack a Y channel, have an empty path, or have one value for two channels,
    // which leaves no whole point.
    b.content = {inkWith(b, {1, 2}, PropWriter(), {known().inkX}), inkWith(b, {}, PropWriter()),
                 inkWith(b, {5}, PropWriter(), {known().inkX, known().inkY})};
    EXPECT_TRUE(b.page().ink.empty());
}

TEST(InkRec, GroupsPlaceTheirChildrenByOffsets) {
    SectionBuilder b;
    ExGuid first = inkWith(b, {0, 2540}, PropWriter(), {known().inkX, known().inkY},
                           PropWriter().f32(testfile::pOffsetY, 0));
    // The offset 4 is 2 inches, so the second child's point lies at 2 (outline) + 2 (offset) + 1
    // (path). The group's extent is then 2 + 1 = 3.
    ExGuid second = inkWith(b, {0, 2540}, PropWriter(), {known().inkX, known().inkY},
                            PropWriter().f32(testfile::pOffsetY, 4));
    ExGuid group = b.add(jcidInkContainer, PropWriter().refs(testfile::pContentChildNodes, {first, second}));
    const Page* p = nullptr;
    EXPECT_EQ(extentBefore(b, group, p), 3);
    ASSERT_EQ(p->ink.size(), 2u);
    EXPECT_EQ(p->ink[1].points.at(0).second, 2 + 2 + 1);
}

}  // namespace
}  // namespace onenote
