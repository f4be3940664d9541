#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "json/writer.h"

namespace {

TEST(JsonWriter, EscapesStringsAsTheProgramWritesThem) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        {"quote\" back\\ nl\n tab\t", R"("quote\" back\\ nl\n tab\t")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"ü €", "\"ü €\""},
        {"bad\xff", R"("bad\ufffd")"},
        {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // line separator raw unless asked
        // Long plain runs with escapes between them, at the start and at the end.
        {std::string(100, 'A') + "<" + std::string(100, 'b') + "\x7f\xc3\xa4\\",
         "\"" + std::string(100, 'A') + "\\u003c" + std::string(100, 'b') + "\x7f\xc3\xa4\\\\\""},
        {"\"" + std::string(70, '+') + "\n", "\"\\\"" + std::string(70, '+') + "\\n\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json::quote(c.in), c.out) << c.in;

    json::Writer pageFile({.escapeLineSeparators = true});
    pageFile.value(
        "a\xe2\x80\xa8"
        "b\xe2\x80\xa9");
    EXPECT_EQ(pageFile.str(), R"("a\u2028b\u2029")");
}

TEST(JsonWriter, WritesNumbersShortestAndWholeNumbersWithoutFraction) {
    const struct {
        double in;
        std::string out;
    } cases[] = {{5.0, "5"},         {-0.0, "0"},     {0.1, "0.1"},  {1.0 / 3, "0.3333333333333333"},
                 {123.25, "123.25"}, {1e21, "1e+21"}, {-2.5, "-2.5"}};
    for (const auto& c : cases) {
        json::Writer w;
        w.value(c.in);
        EXPECT_EQ(w.str(), c.out);
        EXPECT_TRUE(w.ok());
    }
    json::Writer w;
    w.beginArray().value(std::numeric_limits<double>::quiet_NaN()).value(INFINITY).endArray();
    EXPECT_FALSE(w.ok());
}

TEST(JsonWriter, KeepsRecordOrderAndSortsMaps) {
    json::Writer w;
    w.beginObject().field("zeta", 1).key("map");
    w.writeMap(std::map<std::string, std::string>{{"b", "2"}, {"B", "1"}, {"\xc3\xa4", "3"}, {"a", "0"}});
    w.field("list", std::vector<std::string>{"x", "y"}).key("empty").beginArray().endArray().endObject();
    EXPECT_EQ(w.str(), R"({"zeta":1,"map":{"B":"1","a":"0","b":"2","ä":"3"},"list":["x","y"],"empty":[]})");
    EXPECT_EQ(json::errorObject("invalid path"), R"({"error":"invalid path"})");
}

TEST(JsonReader, MatchesKeysWithoutCaseAndPrefersExactMatch) {
    auto r = json::ObjectReader::parse(R"({"NOTEBOOK":"a","notebook":"b","Section":"s","extra":1})");
    ASSERT_TRUE(r);
    std::string notebook, section, missing = "kept";
    EXPECT_TRUE(r->get("notebook", notebook));
    EXPECT_TRUE(r->get("section", section));
    EXPECT_TRUE(r->get("missing", missing));
    EXPECT_EQ(notebook, "b");
    EXPECT_EQ(section, "s");
    EXPECT_EQ(missing, "kept");
}

TEST(JsonReader, WrongTypesAreMalformedAndNullIsEmpty) {
    auto r =
        json::ObjectReader::parse(R"({"s":1,"b":"x","list":["a",2],"ok":["a","b"],"n":null,"flag":true})");
    ASSERT_TRUE(r);
    std::string s, n = "untouched";
    bool b = false, flag = false;
    std::vector<std::string> list, ok;
    EXPECT_FALSE(r->get("s", s));
    EXPECT_FALSE(r->get("b", b));
    EXPECT_FALSE(r->get("list", list));
    EXPECT_TRUE(r->get("ok", ok));
    EXPECT_EQ(ok, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r->get("n", n));
    EXPECT_EQ(n, "untouched");
    EXPECT_TRUE(r->get("flag", flag));
    EXPECT_TRUE(flag);
}

TEST(JsonReader, RefusesWhatIsNotOneObject) {
    for (const char* body : {"", "[1]", "\"x\"", "{\"a\":1", "{\"a\":1} {}", "{'a':1}"})
        EXPECT_FALSE(json::ObjectReader::parse(body)) << body;
    for (const char* body : {"{}", " {\"a\":1}\n", "null"})
        EXPECT_TRUE(json::ObjectReader::parse(body)) << body;
}

TEST(JsonReader, StringListsInEveryForm) {
    using List = std::optional<std::vector<std::string>>;
    const struct {
        std::string text;
        List list;
    } cases[] = {
        {R"(["b","a"])", List{{"b", "a"}}},
        {" [ \"b\" ,\n\t\"a\" ]\r\n", List{{"b", "a"}}},
        {"[]", std::vector<std::string>{}},
        {"null", std::vector<std::string>{}},
        {R"(["x\"y","\u00e4","\\"])", List{{"x\"y", "\xc3\xa4", "\\"}}},
        {"[\"\xc3\xa4 <&>\"]", List{{"\xc3\xa4 <&>"}}},
        {"[\"bad\xff\"]", std::nullopt},
        {"[\"tab\there\"]", std::nullopt},
        {R"(["a",])", std::nullopt},
        {R"(["a"] x)", std::nullopt},
        {R"(["a")", std::nullopt},
        {R"(["a" "b"])", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {"nul", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json::parseStringList(c.text), c.list) << c.text;
}

}  // namespace
