/*
 * Checks how property sets are parsed and how an Object looks values up in them. The input is
 * built by hand: pid packs an ID, body puts the count and the IDs before the values, and refSet
 * adds a list of object IDs in front. The bytes go through parsePropSet, a PropArena or objectOf,
 * which joins the parsed set to FakeMapper. For broken input the tests check both the reader's
 * error and which properties were kept.
 */
#include "onenote/props.h"

#include <gtest/gtest.h>

#include "file_writer.h"

namespace onenote {
namespace {

using testfile::Bytes;
using testfile::put16;
using testfile::put32;

// A mapping that resolves index 7 to nothing and everything else to GUID 0x33.
class FakeMapper : public IdMapper {
  public:
    std::optional<ExGuid> resolve(std::size_t, CompactID id) const override {
        if (id.guidIndex == 7) return std::nullopt;
        return ExGuid{testfile::guid(0x33), id.n};
    }
    std::optional<CellID> objectSpace(std::size_t i, CompactID id) const override {
        auto e = resolve(i, id);
        return e ? std::optional<CellID>(CellID{*e, {}}) : std::nullopt;
    }
};

// The key fills the low 26 bits and the type the five above, so pid(1, 0x05) is 0x14000001. Bit 31
// is left for the value of a boolean.
std::uint32_t pid(std::uint32_t key, std::uint32_t type) {
    return key | type << 26;
}

// A property set body with the given IDs followed by raw data.
Bytes body(std::vector<std::uint32_t> ids, const Bytes& data) {
    // All IDs come before the first value, so data must hold the values in the order of the IDs.
    Bytes b;
    put16(b, static_cast<std::uint16_t>(ids.size()));
    for (auto id : ids) put32(b, id);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Object objectOf(const Bytes& propSet) {
    Reader r(propSet);
    Object o;
    o.props = std::make_shared<ObjectPropSet>(parseObjectPropSet(r));
    // ASSERT_TRUE does not compile in a function that returns a value, so a parse error is
    // recorded and the Object is still returned.
    EXPECT_TRUE(r.ok()) << r.error();
    o.mapping = std::make_shared<FakeMapper>();
    return o;
}

// Type 0x0E is the unknown one. The property before it keeps its value 1, and the third is not
// added although its four bytes are present.
TEST(PropSet, UnknownTypeEndsTheSet) {
    Bytes b = body({pid(1, 0x05), pid(2, 0x0E), pid(3, 0x05)}, {1, 0, 0, 0, 2, 0, 0, 0});
    Reader r(b);
    PropSet s = parsePropSet(r, 0);
    EXPECT_EQ(r.error(), "onenote: unknown property type");
    ASSERT_EQ(s.ids.size(), 1u);
    EXPECT_EQ(s.vals[0].u, 1u);
}

// The array claims three sets, but after the elements' ID only two bytes are left, room for the
// count of one empty set. The whole property is dropped, not only the missing elements.
TEST(PropSet, ArrayOfSetsCountBeyondTheBytesLeftIsNotAdded) {
    Bytes data;
    put32(data, 3);
    put32(data, 0);
    data.push_back(0);
    data.push_back(0);
    Bytes b = body({pid(5, 0x10)}, data);
    Reader r(b);
    PropSet s = parsePropSet(r, 0);
    EXPECT_EQ(r.error(), "onenote: unexpected end of data");
    EXPECT_TRUE(s.ids.empty());
}

TEST(PropSet, ArrayOfSetsCutAfterItsCountIsNotAdded) {
    // A count that no data can hold, then the end: nothing is reserved for it.
    Bytes data;
    put32(data, 0xFFFFFFF0);
    put16(data, 0);
    Bytes b = body({pid(5, 0x10)}, data);
    Reader r(b);
    PropSet s = parsePropSet(r, 0);
    EXPECT_EQ(r.error(), "onenote: unexpected end of data");
    EXPECT_TRUE(s.ids.empty());
}

TEST(PropSet, NestingLimit) {
    // depth levels of type 0x11 below the body, the innermost one empty.
    auto nested = [](int depth) {
        // The data of a type 0x11 property is itself a set, so each level is a count of 1 and one
        // ID, followed directly by the next level. The body is not counted: 32 levels below it
        // pass, 33 fail.
        Bytes out;
        for (int i = 0; i < depth; ++i) {
            put16(out, 1);
            put32(out, pid(1, 0x11));
        }
        put16(out, 0);
        return out;
    };
    Bytes fine = nested(32);
    Reader ok(fine);
    parsePropSet(ok, 0);
    EXPECT_TRUE(ok.ok()) << ok.error();
    Bytes deep = nested(33);
    Reader bad(deep);
    parsePropSet(bad, 0);
    EXPECT_EQ(bad.error(), "onenote: property sets nested too deeply");
}

TEST(PropArena, SetsLiveAsLongAsTheirLastHolder) {
    // One reference, then a four-byte value, an array of two sets and a nested set.
    Bytes b;
    put32(b, 1 | 0x80000000u);
    // N is the low eight bits and guidIndex starts above them, so this entry has 1 in both.
    put32(b, 0x0101);
    Bytes data;
    put32(data, 9);
    put32(data, 2);  // the array: its count and its elements' ID, then the sets
    put32(data, pid(6, 0x10));
    for (std::uint32_t i = 0; i < 2; ++i) {
        Bytes element = body({pid(3, 0x05)}, {});
        put32(element, 10 + i);
        data.insert(data.end(), element.begin(), element.end());
    }
    Bytes nested = body({pid(5, 0x05)}, {});
    put32(nested, 7);
    data.insert(data.end(), nested.begin(), nested.end());
    const Bytes set = [&] {
        Bytes out = b;
        Bytes props = body({pid(1, 0x05), pid(2, 0x10), pid(4, 0x11)}, data);
        out.insert(out.end(), props.begin(), props.end());
        return out;
    }();

    std::shared_ptr<const ObjectPropSet> kept;
    PropSet copied;
    {
        // The arena and both readers are gone before the checks below run. kept must hold its
        // memory alive by itself, and copied must not point into the set it came from, which
        // nothing else holds.
        PropArena arena;
        Reader first(set), second(set);
        kept = arena.parse(first);
        ASSERT_TRUE(first.ok()) << first.error();
        copied = arena.parse(second)->props;  // a copy takes memory of its own
    }
    for (const PropSet* s : {&kept->props, static_cast<const PropSet*>(&copied)}) {
        ASSERT_EQ(s->ids, (std::pmr::vector<std::uint32_t>{1, 2, 4}));
        EXPECT_EQ(s->vals[0].u, 9u);
        ASSERT_EQ(s->vals[1].sets.size(), 2u);
        EXPECT_EQ(s->vals[1].sets[1].vals[0].u, 11u);
        ASSERT_EQ(s->vals[2].sets.size(), 1u);
        EXPECT_EQ(s->vals[2].sets[0].ids[0], 5u);
        EXPECT_EQ(s->vals[2].sets[0].vals[0].u, 7u);
    }
    ASSERT_EQ(kept->oids.size(), 1u);
    EXPECT_EQ(kept->oids[0].guidIndex, 1u);
}

TEST(Object, ScalarAccessors) {
    Bytes data = {0x00, 0x00, 0x80, 0x3F};  // 1.0f
    put32(data, 7);                         // eight bytes
    put32(data, 0);
    Bytes text = testfile::utf16("Title");
    // This zero unit lies inside the counted length; str(3) has to stop here and leave out the
    // text behind it.
    text.push_back(0);
    text.push_back(0);
    Bytes more = testfile::utf16("junk");
    text.insert(text.end(), more.begin(), more.end());
    put32(data, static_cast<std::uint32_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    Bytes set;
    put32(set, 0x80000000u);  // no streams
    // A boolean takes no bytes in data: its value is bit 31 of the ID.
    Bytes b = body({pid(1, 0x05), pid(2, 0x06), pid(3, 0x07), pid(4, 0x02) | 0x80000000u}, data);
    set.insert(set.end(), b.begin(), b.end());
    Object o = objectOf(set);
    // The type bits do not matter to the lookup, so 0x14000001 finds key 1.
    EXPECT_EQ(o.f32(0x14000001).value_or(-1), 1.0);
    EXPECT_FALSE(o.f32(2));
    EXPECT_EQ(o.u32(2).value_or(0), 7u);
    EXPECT_EQ(o.str(3), "Title");
    EXPECT_TRUE(o.prop(4)->boolean);
    EXPECT_EQ(o.u32(4).value_or(9), 0u);
    EXPECT_FALSE(o.u32(99));

    Object absent;
    EXPECT_FALSE(absent.u32(1));
    EXPECT_FALSE(absent.f32(1));
    EXPECT_EQ(absent.str(1), "");
    EXPECT_TRUE(absent.bytes(1).empty());
    EXPECT_TRUE(absent.refs(1).empty());
    EXPECT_TRUE(absent.spaceRefs(1).empty());
}

// OIDs entries 0..n-1 with N = position; a 0x08, a 0x09 with two, a 0x11 set holding an
// object ID, and a 0x09 with three.
Bytes refSet(std::uint32_t oids, std::uint32_t unresolvedAt = 99) {
    Bytes set;
    put32(set, oids | 0x80000000u);
    // N is the position, so a result shows which entries were taken. guidIndex 7 is the one
    // FakeMapper cannot resolve; the default of 99 lies past the lists used here.
    for (std::uint32_t i = 0; i < oids; ++i) put32(set, i | (i == unresolvedAt ? 7u << 8 : 0u));
    Bytes data;
    put32(data, 2);
    put16(data, 1);  // the nested set
    put32(data, pid(9, 0x08));
    put32(data, 3);
    Bytes b = body({pid(1, 0x08), pid(2, 0x09), pid(3, 0x11), pid(4, 0x09)}, data);
    set.insert(set.end(), b.begin(), b.end());
    return set;
}

std::vector<std::uint32_t> ns(const std::vector<ExGuid>& ids) {
    std::vector<std::uint32_t> out;
    for (auto& e : ids) out.push_back(e.n);
    return out;
}

TEST(Object, ReferencePositions) {
    // Properties 1 and 2 take 1 + 2 entries, so property 4 starts at position 3. The reference
    // inside the 0x11 set does not move it.
    EXPECT_EQ(ns(objectOf(refSet(6)).refs(4)), (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(ns(objectOf(refSet(6)).refs(2)), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ns(objectOf(refSet(4)).refs(4)), (std::vector<std::uint32_t>{3}));
    // Position 4 does not resolve and is left out; the entry after it is still returned.
    EXPECT_EQ(ns(objectOf(refSet(6, 4)).refs(4)), (std::vector<std::uint32_t>{3, 5}));
    EXPECT_TRUE(objectOf(refSet(6)).spaceRefs(4).empty());
}

TEST(PropSet, CountRefsThroughArraysOfSets) {
    PropSet inner;
    inner.ids = {1, 2};
    inner.vals.resize(2);
    inner.vals[0].type = ptObjectID;
    inner.vals[1].type = ptObjectIDs;
    inner.vals[1].count = 4;
    PropSet outer;
    outer.ids = {1, 2, 3};
    outer.vals.resize(3);
    outer.vals[0].type = ptPropValues;
    outer.vals[0].sets = {inner, inner};
    outer.vals[1].type = ptSpaceID;
    outer.vals[2].type = ptObjectID;
    // The limit of 2 takes in the array and the space ID. Each inner set has 1 + 4 object
    // references, so two of them give 10, and the space ID adds none.
    EXPECT_EQ(countRefs(outer, 2, ptObjectID, ptObjectIDs), 10u);
    EXPECT_EQ(countRefs(outer, 3, ptObjectID, ptObjectIDs), 11u);
    EXPECT_EQ(countRefs(outer, 99, ptSpaceID, ptSpaceIDs), 1u);
}

}  // namespace
}  // namespace onenote
