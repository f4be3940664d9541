#include "sync/merge.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/document.h"
#include "json/writer.h"
#include "sync/page_version.h"

namespace filesync {
namespace {

using Sheets = std::vector<std::vector<std::string>>;

// An element named `n` (the page tells elements apart by their whole content).
std::string element(const std::string& n) {
    return R"({"color":"#000","n":")" + n + R"(","points":[{"x":1,"y":2}]})";
}

std::string page(const Sheets& sheets, const std::string& more = R"("version":1)") {
    std::string text = R"({"strokesByPage":[)";
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        text += s ? ",[" : "[";
        for (std::size_t e = 0; e < sheets[s].size(); ++e) text += (e ? "," : "") + element(sheets[s][e]);
        text += "]";
    }
    return text + "]" + (more.empty() ? "" : "," + more) + "}";
}

// The names of the elements of each sheet of a merged document.
Sheets namesIn(const std::string& document) {
    Result<json::Document> doc = json::Document::parse(document);
    EXPECT_TRUE(doc.has_value()) << document;
    if (!doc) return {};
    Sheets out;
    const json::Value sheets = *doc->root().find("strokesByPage");
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        auto& names = out.emplace_back();
        for (std::size_t e = 0; e < sheets[s].size(); ++e)
            names.emplace_back(sheets[s][e].find("n")->string().value_or("?"));
    }
    return out;
}

// Merges both ways round; the two must give the same text.
MergedDocument mergeBothWays(const std::optional<std::string>& base, const std::string& a,
                             const std::string& b) {
    Result<MergedDocument> ab = mergeDocuments(base, a, b);
    Result<MergedDocument> ba = mergeDocuments(base, b, a);
    EXPECT_TRUE(ab.has_value() && ba.has_value());
    if (!ab || !ba) return {};
    EXPECT_EQ(ab->document, ba->document);
    EXPECT_EQ(ab->summary.addedHere, ba->summary.addedThere);
    return *ab;
}

TEST(Merge, KeepsWhatEitherSideAddedAndErasesWhatEitherErased) {
    struct Case {
        const char* what;
        std::optional<Sheets> base;
        Sheets ours, theirs, merged;
        MergeSummary summary;
    };
    const Case cases[] = {
        {"additions at the end",
         Sheets{{"a", "b"}},
         {{"a", "b", "x"}},
         {{"a", "b", "y", "z"}},
         {{"a", "b", "x", "y", "z"}},
         {.addedHere = 1, .addedThere = 2}},
        {"additions where they were made",
         Sheets{{"a", "b", "c"}},
         {{"x", "a", "b", "c"}},
         {{"a", "b", "y", "c"}},
         {{"x", "a", "b", "y", "c"}},
         {.addedHere = 1, .addedThere = 1}},
        {"an erasure",
         Sheets{{"a", "b", "c"}},
         {{"a", "c"}},
         {{"a", "b", "c", "y"}},
         {{"a", "c", "y"}},
         {.addedThere = 1, .erased = 1}},
        {"the same erasure on both", Sheets{{"a", "b"}}, {{"a"}}, {{"a"}}, {{"a"}}, {.erased = 1}},
        {"a change on both sides",
         Sheets{{"a", "b", "c"}},
         {{"a", "b1", "c"}},
         {{"a", "b2", "c"}},
         {{"a", "b1", "b2", "c"}},
         {.addedHere = 1, .addedThere = 1, .erased = 1, .keptTwice = 1}},
        {"a change on one side",
         Sheets{{"a", "b", "c"}},
         {{"a", "b1", "c"}},
         {{"a", "b", "c"}},
         {{"a", "b1", "c"}},
         {.addedHere = 1, .erased = 1}},
        {"the same addition on both",
         Sheets{{"a"}},
         {{"a", "x", "y"}},
         {{"a", "x"}},
         {{"a", "x", "y"}},
         {.addedHere = 1, .addedBoth = 1}},
        {"an element twice, one erased",
         Sheets{{"a", "a", "b"}},
         {{"a", "b"}},
         {{"a", "a", "b", "c"}},
         {{"a", "b", "c"}},
         {.addedThere = 1, .erased = 1}},
        {"sheets added",
         Sheets{{"a"}},
         {{"a"}, {"p"}},
         {{"a"}, {}, {"q"}},
         {{"a"}, {"p"}, {"q"}},
         {.addedHere = 1, .addedThere = 1}},
        {"no base",
         std::nullopt,
         {{"a", "b"}},
         {{"a", "b", "c"}, {"d"}},
         {{"a", "b", "c"}, {"d"}},
         {.addedThere = 2, .addedBoth = 2, .withBase = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> base = c.base ? std::optional(page(*c.base)) : std::nullopt;
        const MergedDocument merged = mergeBothWays(base, page(c.ours), page(c.theirs));
        EXPECT_EQ(namesIn(merged.document), c.merged);
        EXPECT_EQ(merged.summary, c.summary);
    }
}

TEST(Merge, TakesEqualElementsWrittenDifferentlyForOne) {
    // The server's writer escapes "<" where the page writes it raw, and other writers space.
    const std::string base = R"({"strokesByPage":[[{"n":"a\u003cb","points":[1.0]}]]})";
    const std::string ours = R"({"strokesByPage":[[{"n":"a<b","points":[1]},{"n":"x","points":[]}]]})";
    const std::string theirs = R"({ "strokesByPage" : [ [ { "n" : "a<b", "points" : [ 1e0 ] } ] ] })";
    const MergedDocument merged = mergeBothWays(base, ours, theirs);
    EXPECT_EQ(namesIn(merged.document), (Sheets{{"a<b", "x"}}));
    EXPECT_EQ(merged.summary, (MergeSummary{.addedHere = 1}));
}

TEST(Merge, TakesAValueAsItStandsOnlyWhenTheWriterWritesItSo) {
    // true: taken as it stands; false: written again (some of those come out the same).
    const std::pair<const char*, bool> values[] = {
        {"0", true},
        {"-17", true},
        {"123456789012345678", true},
        {"1.5", true},
        {"-0.25", true},
        {"0.005", true},
        {"100000", true},
        {"123.456789012345", true},
        {"0.00015", true},
        {R"("plain text #1")", true},
        {R"({"points":[{"x":1.25,"y":-3,"p":0.5}],"on":true,"n":null})", true},
        {"[[],{}]", true},
        {"-0", false},
        {"1.50", false},
        {"1.0", false},
        {"0.0005", false},
        {"1e5", false},
        {"1E-7", false},
        {"1234567890123456789", false},
        {"123.4567890123456", false},
        {R"("a<b")", false},
        {R"("a\nb")", false},
        {R"("caf\u00e9")", false},
        {"\"caf\xc3\xa9\"", false},
        {R"(["\u2028"])", false},
        {R"({"points": []})", false},
        {"[1, 2]", false},
    };
    for (const auto& [value, asItStands] : values) {
        EXPECT_EQ(isWrittenForm(value), asItStands) << value;
        Result<json::Document> doc = json::Document::parse(value);
        ASSERT_TRUE(doc.has_value()) << value;
        json::Writer out({.escapeLineSeparators = true});
        json::write(out, doc->root());
        if (asItStands) {
            EXPECT_EQ(out.str(), value);
        }
    }
}

TEST(Merge, ReadsDocumentsHoweverTheyAreLaidOut) {
    // Brackets and quotes inside strings, white space anywhere, an escaped key, a key
    // given twice (the last value counts, in the first place).
    const std::string ours =
        "{ \"v\" : 1 ,\n \"strokesByPage\" : [ [ ] ] ,\"strokes\\u0042yPage\":\n[\t[ {\"n\":\"a\\\"]}[\", "
        "\"points\" : [ {\"x\" : 1 } ] } , {\"n\":\"b\",\"points\":[]} ] , [ ] , [{\"n\":\"c\"}] ] }";
    const std::string theirs = R"({"v":1,"strokesByPage":[[{"n":"b","points":[]}]]})";
    const MergedDocument merged = mergeBothWays(std::nullopt, ours, theirs);
    EXPECT_EQ(namesIn(merged.document), (Sheets{{"a\"]}[", "b"}, {}, {"c"}}));
    EXPECT_TRUE(merged.document.starts_with(R"({"strokesByPage":[[{"n":"a\"]}[","points":[{"x":1}]},)"))
        << merged.document;
}

TEST(Merge, TakesEachOtherKeyFromTheSideThatChangedIt) {
    const std::string base =
        R"({"strokesByPage":[[]],"currentPage":0,"paperStyle":"blank","version":1,"gone":1,"pageExtra":[0,0]})";
    const std::string ours =
        R"({"strokesByPage":[[]],"currentPage":2,"paperStyle":"lined","version":1,"pageExtra":[300,0],"mine":true})";
    const std::string theirs =
        R"({"strokesByPage":[[]],"currentPage":1,"paperStyle":"grid","version":1,"gone":1,"pageExtra":[100,50],)"
        R"("other":{"k":[1]},"attachments":[{"name":"b.txt"}]})";
    const MergedDocument merged = mergeBothWays(base, ours, theirs);
    // Both changed: the larger number, the string later in byte order, each sheet's taller
    // height; one side's removal and additions taken; base keys in its order, then the rest.
    EXPECT_EQ(
        merged.document,
        R"({"strokesByPage":[[]],"currentPage":2,"paperStyle":"lined","version":1,"pageExtra":[300,50],)"
        R"("attachments":[{"name":"b.txt"}],"mine":true,"other":{"k":[1]}})");
}

TEST(Merge, MergesAttachedFilesAsItMergesElements) {
    const auto withFiles = [](const std::string& files) {
        return page({{}}, R"("attachments":[)" + files + "]");
    };
    const MergedDocument merged =
        mergeBothWays(withFiles(R"({"n":"a"},{"n":"b"})"), withFiles(R"({"n":"a"})"),
                      withFiles(R"({"n":"a"},{"n":"b"},{"n":"c"})"));
    EXPECT_NE(merged.document.find(R"("attachments":[{"n":"a"},{"n":"c"}])"), std::string::npos)
        << merged.document;
}

TEST(Merge, RefusesVersionsThatAreNoPagesAndMergesWithoutABaseThatIsNone) {
    for (const char* bad :
         {"", "[]", R"({"strokesByPage":{}})", R"({"strokesByPage":[{}]})", "{\"strokesByPage\":["}) {
        EXPECT_FALSE(mergeDocuments(std::nullopt, page({{"a"}}), bad).has_value()) << bad;
        EXPECT_FALSE(mergeDocuments(std::nullopt, bad, page({{"a"}})).has_value()) << bad;
    }
    const MergedDocument merged = mergeBothWays("not json", page({{"a"}}), page({{"b"}}));
    EXPECT_EQ(namesIn(merged.document), (Sheets{{"a", "b"}}));
    EXPECT_FALSE(merged.summary.withBase);
}

TEST(Merge, GivesTheSameResultWhicheverSideIsFirstForAnyEdits) {
    std::mt19937 random(7);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        Sheets base{{}};
        for (int i = pick(12); i > 0; --i) base[0].push_back(std::to_string(pick(8)));  // some alike
        const auto edit = [&](Sheets side, const std::string& mark) {
            for (int i = pick(4); i > 0 && !side[0].empty(); --i)
                side[0].erase(side[0].begin() + pick(static_cast<int>(side[0].size())));
            for (int i = pick(4); i > 0; --i)
                side[0].insert(side[0].begin() + pick(static_cast<int>(side[0].size()) + 1),
                               pick(3) ? mark + std::to_string(pick(3)) : "same" + std::to_string(pick(2)));
            return side;
        };
        const Sheets ours = edit(base, "o"), theirs = edit(base, "t");
        SCOPED_TRACE(page(base) + "\n" + page(ours) + "\n" + page(theirs));
        const MergedDocument merged = mergeBothWays(page(base), page(ours), page(theirs));
        const std::vector<std::string> names = namesIn(merged.document)[0];
        const auto count = [](const std::vector<std::string>& list, const std::string& n) {
            return static_cast<int>(std::count(list.begin(), list.end(), n));
        };
        for (const std::vector<std::string>* side : {&ours[0], &theirs[0]})
            for (const std::string& n : *side) {
                const int b = count(base[0], n), o = count(ours[0], n), t = count(theirs[0], n);
                // Survivors of both sides, plus the larger of the two sides' additions.
                EXPECT_EQ(count(names, n), std::min({b, o, t}) + std::max({0, o - b, t - b})) << n;
            }
        EXPECT_EQ(merged.summary.erased + static_cast<int>(names.size()),
                  static_cast<int>(base[0].size()) + merged.summary.addedHere + merged.summary.addedThere +
                      merged.summary.addedBoth);
    }
}

TEST(Merge, DescribesWhatItDidInOneLine) {
    EXPECT_EQ(
        describeMerge("Page.sync-conflict-20270104-135256-EYMP47R.jotwick",
                      {.addedHere = 3, .addedThere = 2, .erased = 1}),
        "merged Page.sync-conflict-20270104-135256-EYMP47R.jotwick: 3 added here, 2 added there, 1 erased, "
        "0 kept twice");
    EXPECT_EQ(
        describeMerge("P (1).jotwick", {.addedThere = 1, .addedBoth = 4, .withBase = false}),
        "merged P (1).jotwick without a base: 0 added here, 1 added there, 0 erased, 0 kept twice, 4 added "
        "on both");
}

}  // namespace
}  // namespace filesync
