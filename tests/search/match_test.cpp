#include "search/match.h"

#include <gtest/gtest.h>

#include "search/fold.h"

namespace search {
namespace {

IndexedPage page(std::string title, std::vector<std::string> texts) {
    IndexedPage p{"N", "S", title + ".jotwick", {}, {}, {}, {}, {}};
    p.setTitle(title);
    int element = 0;
    for (std::string& text : texts) p.addText(element += 2, std::move(text));
    return p;
}

int scoreOf(const IndexedPage& p, std::string_view query) {
    std::optional<Match> match = matchPage(p, Query(query));
    return match ? match->score : 0;
}

TEST(SearchFold, FoldsLatinGreekAndCyrillicOneForOne) {
    const struct {
        std::string text, folded;
    } cases[] = {
        {"ABC xyz 09", "abc xyz 09"},       {"ÄÖÜ ÀÉÎ Ÿ ß", "äöü àéî ÿ ß"},     {"ĀŁŃŽ Ĳ İ", "āłńž ĳ i"},
        {"ΑΒΓ ΣΊΣΥΦΟΣ Ώ", "αβγ σίσυφοσ ώ"}, {"МОСКВА Ёж Ѣ Ӑ", "москва ёж ѣ ӑ"}, {"日本 😀", "日本 😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldText(c.text), c.folded) << c.text;
}

TEST(SearchMatch, RanksTitleOverTextAndWordOverPrefixOverSubstring) {
    // From best to worst, each page holding "plan" in one more distant way.
    const IndexedPage pages[] = {
        page("Plan", {}),           page("Planning", {}),
        page("Deplaned", {}),       page("Other", {"the plan for May"}),
        page("Other", {"planets"}), page("Other", {"airplane"}),
    };
    for (std::size_t i = 0; i + 1 < std::size(pages); ++i)
        EXPECT_GT(scoreOf(pages[i], "PLAN"), scoreOf(pages[i + 1], "PLAN")) << i;
    EXPECT_EQ(scoreOf(page("Other", {"nothing"}), "plan"), 0);
}

TEST(SearchMatch, EveryWordMustBeFoundSomewhereOnThePage) {
    IndexedPage p = page("Trip to Rome", {"Hotel near the Colosseum", "Flight at 7"});
    EXPECT_GT(scoreOf(p, "rome hotel"), 0);
    EXPECT_GT(scoreOf(p, "  colosseum   FLIGHT "), 0);
    EXPECT_EQ(scoreOf(p, "rome paris"), 0);
    EXPECT_TRUE(queryWords(" \t\n").empty());
    EXPECT_EQ(queryWords("A a Ä"), (std::vector<std::string>{"a", "ä"}));
}

TEST(SearchMatch, ShowsTheTitleOnlyWhenItHoldsEveryWord) {
    IndexedPage p = page("Trip to Rome", {"a b c", "Hotel near the Colosseum, booked for Rome"});
    Hit title = describe(p, *matchPage(p, Query("rome trip")));
    EXPECT_EQ(title.element, -1);
    EXPECT_EQ(title.snippet, "Trip to Rome");
    EXPECT_EQ(title.snippet.substr(title.matchStart, title.matchLength), "Rome");

    Hit text = describe(p, *matchPage(p, Query("rome hotel")));
    EXPECT_EQ(text.element, 4);  // the second text box: it holds both words
    EXPECT_EQ(text.snippet.substr(text.matchStart, text.matchLength), "Rome");
}

TEST(SearchMatch, SnippetIsShortAndCountsPositionsAsScriptsDo) {
    std::string before;
    for (int i = 0; i < 30; ++i) before += "wörd😀 ";  // each "wörd😀" is 6 UTF-16 units
    std::string text = before + "Needle\nin the haystack " + std::string(300, 'x');
    IndexedPage p = page("T", {text});
    Hit hit = describe(p, *matchPage(p, Query("needle")));
    EXPECT_TRUE(hit.snippet.starts_with("\u2026")) << hit.snippet;
    EXPECT_TRUE(hit.snippet.ends_with("\u2026")) << hit.snippet;
    EXPECT_EQ(hit.snippet.find('\n'), std::string::npos);
    // The match, counted in UTF-16 units: the ellipsis, then whole "wörd😀 " groups.
    EXPECT_EQ((hit.matchStart - 1) % 7, 0u) << hit.snippet;
    EXPECT_EQ(hit.matchLength, 6u);
    std::size_t chars = 0;
    for (unsigned char c : hit.snippet) chars += (c & 0xC0) != 0x80;
    EXPECT_LE(chars, 122u);
}

TEST(SearchMatch, TitlesLeaveOutTheExtension) {
    EXPECT_EQ(titleOf("Plan.jotwick"), "Plan");
    EXPECT_EQ(titleOf("Scan.PDF"), "Scan");
    EXPECT_EQ(titleOf("a.b.jotwick"), "a.b");
}

}  // namespace
}  // namespace search
