/*
 * Checks reading JSON through a parsed document and its values, and writing such values back. A
 * document is parsed first, which may fail, and its root is then walked by index, key or member.
 * Asking a value for something it is not gives an empty result instead of an error, so the tests
 * check misses as well as hits. One test keeps several documents alive at once, because they may
 * share memory on a thread.
 */
#include "json/document.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace {

TEST(JsonDocument, WalksArraysObjectsAndStrings) {
    Result<json::Document> doc =
        json::Document::parse(R"({"sheets":[["a\u00e9",null,{"k":"v"}],7],"n":null,"o":{}})");
    ASSERT_TRUE(doc.has_value());
    const json::Value root = doc->root();
    EXPECT_TRUE(root.isObject());
    // size counts the elements of an array. For an object it is 0, even one with members.
    EXPECT_EQ(root.size(), 0u);
    EXPECT_FALSE(root.string());
    const std::optional<json::Value> sheets = root.find("sheets");
    ASSERT_TRUE(sheets);
    ASSERT_TRUE(sheets->isArray());
    ASSERT_EQ(sheets->size(), 2u);
    const json::Value first = (*sheets)[0];
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].string(), "aé");
    EXPECT_TRUE(first[1].isNull());
    EXPECT_EQ(first[2].find("k")->string(), "v");
    EXPECT_EQ((*sheets)[1].size(), 0u);    // not an array
    EXPECT_FALSE((*sheets)[1].find("k"));  // not an object
    EXPECT_TRUE(root.find("n")->isNull());
    EXPECT_FALSE(root.find("absent"));
    EXPECT_TRUE(root.find("o")->isObject());
}

TEST(JsonDocument, ReadsNumbersAndTruthValuesOfTheirOwnTypeOnly) {
    Result<json::Document> doc =
        json::Document::parse(R"([7, -2.5, 18446744073709551615, true, false, "1", null])");
    ASSERT_TRUE(doc.has_value());
    const json::Value list = doc->root();
    EXPECT_EQ(list[0].number(), 7.0);
    EXPECT_EQ(list[1].number(), -2.5);
    // This is 2^64 - 1, too large for a signed 64-bit integer. Both sides round to the double
    // 2^64.
    EXPECT_EQ(list[2].number(), 18446744073709551615.0);
    EXPECT_FALSE(list[3].number());
    EXPECT_FALSE(list[5].number());
    EXPECT_EQ(list[3].boolean(), true);
    // A present false differs from an absent value, which is what the number and the null below
    // give.
    EXPECT_EQ(list[4].boolean(), false);
    EXPECT_FALSE(list[0].boolean());
    EXPECT_FALSE(list[6].boolean());
}

TEST(JsonDocument, RefusesTextThatIsNotOneValue) {
    // In turn: no value, an unclosed object, a second value after the first, and a comma with
    // nothing after it.
    for (const char* text : {"", "{", R"({"a":1} 2)", "[1,]"})
        EXPECT_FALSE(json::Document::parse(text)) << text;
}

TEST(JsonDocument, DocumentsAliveAtOnceKeepTheirValues) {
    // The first document on a thread takes the thread's block; those made while it lives do
    // not write into it.
    const std::string big = "[\"" + std::string(100 * 1024, 'b') + "\"]";
    Result<json::Document> first = json::Document::parse(R"(["first"])");
    ASSERT_TRUE(first);
    {
        Result<json::Document> second = json::Document::parse(R"(["second"])");
        Result<json::Document> third = json::Document::parse(big);
        ASSERT_TRUE(second && third);
        EXPECT_EQ(second->root()[0].string(), "second");
        EXPECT_EQ(third->root()[0].string()->size(), 100u * 1024);
    }
    // Parsed after the second and third are gone but while the first still lives, so memory freed
    // by them must not lead to the first one's block being reused.
    Result<json::Document> fourth = json::Document::parse(R"(["fourth"])");
    ASSERT_TRUE(fourth);
    // Moving must carry the block along, so the values stay readable through the new owner.
    json::Document moved = std::move(*first);
    EXPECT_EQ(moved.root()[0].string(), "first");
    EXPECT_EQ(fourth->root()[0].string(), "fourth");
}

TEST(JsonDocument, WritesEqualValuesAsTheSameTextWhateverTheirForm) {
    // Escapes, white space and number forms differ; the values are the same.
    const char* forms[] = {
        R"({"t":"a<b\u00e9","n":[1.50, 2, -0.0, 1e2],"o":{"z":true,"a":null}})",
        R"( { "t" : "a\u003cbé" , "n" : [ 15e-1, 2.0, 0, 100 ], "o" : { "z" : true, "a" : null } } )",
    };
    for (const char* text : forms) {
        Result<json::Document> doc = json::Document::parse(text);
        ASSERT_TRUE(doc.has_value()) << text;
        json::Writer out;
        json::write(out, doc->root());
        // Members keep the order of the input, negative zero becomes 0, and whole numbers lose
        // their fraction. "<" is written as an escape, while "é" stays as it is.
        EXPECT_EQ(out.str(), R"({"t":"a\u003cbé","n":[1.5,2,0,100],"o":{"z":true,"a":null}})") << text;
    }
}

TEST(JsonDocument, ListsAnObjectsMembersInTheirOrder) {
    Result<json::Document> doc = json::Document::parse(R"({"b":1,"a":[2],"c":{}})");
    ASSERT_TRUE(doc.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc->root().members()) keys.emplace_back(key);
    // The order is that of the text, not sorted by key.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(doc->root().members()[1].second[0].number(), 2.0);
    // An array has no members, so the list is empty.
    EXPECT_TRUE(doc->root().find("a")->members().empty());
}

}  // namespace
