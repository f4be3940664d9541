/*
 * Covers the two small JSON files a folder may hold: .order, a list of names, and .subpages, a map
 * from a page to its child pages. The text tests check parsing and writing, the edit tests change
 * a list or map in memory, and the fixture tests run both through real files. What links them is
 * that a missing or unreadable file falls back to the default order and is not written by an edit.
 */
#include "store/order.h"

#include <gtest/gtest.h>

#include "temp_store.h"

namespace store {
namespace {

using testing::TempStore;

// "null" is a valid empty list, because that is what encodeOrder writes for one. Failure is a
// separate result without a value, so callers can tell an empty order from a broken file.
TEST(OrderText, ParsesArraysOfStringsOnly) {
    EXPECT_EQ(parseOrder(R"(["b","x","a"])"), (NameList{"b", "x", "a"}));
    EXPECT_EQ(parseOrder(" null "), NameList{});
    EXPECT_EQ(parseOrder("[]"), NameList{});
    for (const char* bad : {"", "{", "[1]", R"(["a",null])", R"({"a":"b"})", "\"a\"", R"(["a"] x)"}) {
        EXPECT_FALSE(parseOrder(bad).has_value()) << bad;
    }
}

TEST(OrderText, WritesCompactWithHtmlCharactersEscaped) {
    EXPECT_EQ(encodeOrder({"Work", "A<B>&C", "q\"uote"}), R"(["Work","A\u003cB\u003e\u0026C","q\"uote"])");
    EXPECT_EQ(encodeOrder({}), "null");
}

TEST(SubpagesText, ParsesAndWritesObjectsOfStringArrays) {
    std::optional<SubpageMap> map =
        parseSubpages(R"({"Plan.jotwick":["Week 2.jotwick","Week 1.jotwick"],"A":[]})");
    ASSERT_TRUE(map.has_value());
    // Keys come out sorted whatever their order in the input, while each child list keeps its own
    // order, which is the one the user sees.
    EXPECT_EQ(encodeSubpages(*map), R"({"A":[],"Plan.jotwick":["Week 2.jotwick","Week 1.jotwick"]})");
    EXPECT_EQ(parseSubpages("null"), SubpageMap{});
    for (const char* bad : {"[]", R"({"a":"b"})", R"({"a":[1]})", "{"}) {
        EXPECT_FALSE(parseSubpages(bad).has_value()) << bad;
    }
}

// Listed names come first, with unknown ones ("x") and repeats (the second "d") skipped. The rest
// follow in byte order, where the capital "B" comes before "a".
TEST(OrderText, ApplyOrderTakesTheNamesInAnyOrder) {
    const struct {
        NameList order;
        NameList expected;
    } cases[] = {
        {{"d", "x", "a", "d"}, {"d", "a", "B", "b", "c"}},
        {{}, {"B", "a", "b", "c", "d"}},
        {{"c", "b", "d", "B", "a"}, {"c", "b", "d", "B", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(applyOrder({"c", "a", "b", "d", "B"}, c.order), c.expected);
}

class OrderFiles : public TempStore {};

TEST_F(OrderFiles, ReadOrderPutsListedNamesFirst) {
    const struct {
        const char* file;  // nullptr: no ".order" file
        NameList expected;
    } cases[] = {
        {R"(["b","x","a"])", {"b", "a", "c"}},
        {R"(["c","c","a","c"])", {"c", "a", "b"}},  // a repeated entry shows once
        {nullptr, {"a", "b", "c"}},
        {"null", {"a", "b", "c"}},
        {"not json", {"a", "b", "c"}},
        {R"([1,2])", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // Clears the file of the previous case, so that the nullptr case really runs without one.
        std::filesystem::remove(root() / ".order");
        if (c.file) put(".order", c.file);
        EXPECT_EQ(readOrder(root(), {"a", "b", "c"}), c.expected) << (c.file ? c.file : "none");
    }
}

// An edit is a function applied to the parsed list. With no file there is no custom order to
// maintain, so none is created.
TEST_F(OrderFiles, EditOrderChangesOnlyAnExistingValidFile) {
    editOrder(root(), appendToOrder("a"));
    EXPECT_FALSE(has(".order"));

    put(".order", "{broken");
    editOrder(root(), appendToOrder("a"));
    // Text that does not parse is left byte for byte as it was, not replaced by a fresh list.
    EXPECT_EQ(fileText(".order"), "{broken");

    put(".order", R"(["a","b","a","c"])");
    editOrder(root(), removeFromOrder("a"));
    // Both mentions of "a" are gone, not just the first.
    EXPECT_EQ(fileText(".order"), R"(["b","c"])");
    editOrder(root(), renameInOrder("b", "B<"));
    EXPECT_EQ(fileText(".order"), R"(["B\u003c","c"])");
    editOrder(root(), appendToOrder("d"));
    EXPECT_EQ(fileText(".order"), R"(["B\u003c","c","d"])");
}

// The emptied file stays in place and reads back as no custom order at all.
TEST_F(OrderFiles, RemovingTheLastEntryLeavesNull) {
    put(".order", R"(["a"])");
    editOrder(root(), removeFromOrder("a"));
    EXPECT_EQ(fileText(".order"), "null");
    EXPECT_EQ(readOrder(root(), {"a", "b"}), (NameList{"a", "b"}));
}

TEST_F(OrderFiles, EditSubpagesRewritesWithSortedKeys) {
    // The same rule as for .order: the edit has no effect on disk while the file is missing.
    editSubpages(root(), [](SubpageMap& map) { map["x"] = {"y"}; });
    EXPECT_FALSE(has(".subpages"));

    put(".subpages", R"({"b":["c"],"a":["d"]})");
    editSubpages(root(), [](SubpageMap& map) { map["0"] = {"e"}; });
    EXPECT_EQ(fileText(".subpages"), R"({"0":["e"],"a":["d"],"b":["c"]})");
}

// Q loses its only child and disappears, but E, which was empty before, is left alone. The key "C"
// keeps its own children, since only mentions of C as a child are removed.
TEST(SubpageEdits, RemoveDropsKeysThatBecomeEmpty) {
    SubpageMap map = {{"P", {"C", "D"}}, {"Q", {"C"}}, {"E", {}}, {"C", {"X"}}};
    removeSubpage(map, "C");
    EXPECT_EQ(map, (SubpageMap{{"P", {"D"}}, {"E", {}}, {"C", {"X"}}}));
}

// The new name takes the old one's position in Q's list, so the order of the pages does not shift.
TEST(SubpageEdits, RenameMovesTheKeyAndEveryMention) {
    SubpageMap map = {{"Q", {"A", "P", "B"}}, {"P", {"C"}}};
    renameSubpage(map, "P", "R");
    EXPECT_EQ(map, (SubpageMap{{"Q", {"A", "R", "B"}}, {"R", {"C"}}}));
    // Renaming a page to its own name must change nothing. Storing the children under the new key
    // and then erasing the old one would lose them here, as both are the same key.
    renameSubpage(map, "R", "R");
    EXPECT_EQ(map, (SubpageMap{{"Q", {"A", "R", "B"}}, {"R", {"C"}}}));
}

}  // namespace
}  // namespace store
