/*
 * Checks how the application's HTML page is recognised and picked from a folder. The first tests
 * read a version out of page text and compare two versions. The parameterised suite then writes
 * small pages into a temporary folder with controlled ages and expects one file name back, and the
 * last test covers folders that offer no page.
 */
#include "app/app_page.h"

#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "core/page_version.h"

namespace {

using core::Version;

// The default text names Skeinfold, which makes the page count as the program's own; pass another
// text for a page that should not.
std::string page(const std::string& version, const std::string& text = "Skeinfold") {
    return "<html>" + text + "<span id=\"app-version\">" + version + "</span></html>";
}

TEST(AppVersion, ReadsTheVersionElement) {
    // The number groups are what counts: "v2.0-rc3" gives 2, 0, 3. White space around the version
    // is allowed but not inside it, the opening tag must match exactly, and the first element wins
    // over a later one.
    const struct {
        std::string html;
        Version version;
    } cases[] = {
        {page("1.79"), std::vector<int>{1, 79}},
        {page("v2.0-rc3"), std::vector<int>{2, 0, 3}},
        {"<span id=\"app-version\">\n\t 1.80 \f</span>", std::vector<int>{1, 80}},
        {"<span  id=\"app-version\">1.80</span>", std::nullopt},
        {"<span id='app-version'>1.80</span>", std::nullopt},
        {"<span id=\"app-version\">1 80</span>", std::nullopt},
        {page("beta"), std::nullopt},
        {"x<span id=\"app-version\">3</span><span id=\"app-version\">4</span>", std::vector<int>{3}},
        {"no element", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(core::pageVersion(c.html), c.version) << c.html;
}

TEST(AppVersion, ComparesPositionByPosition) {
    // Positions compare as numbers and missing ones count as zero: 1.8 is below 1.79 because 8 <
    // 79, while 1.79 equals 1.79.0. Having no version ranks below even version 0.
    const struct {
        Version a, b;
        int result;
    } cases[] = {
        {std::vector<int>{1, 79}, std::vector<int>{1, 79, 0}, 0},
        {std::vector<int>{1, 8}, std::vector<int>{1, 79}, -1},
        {std::vector<int>{1, 79, 2}, std::vector<int>{1, 79}, 1},
        {std::vector<int>{0}, std::nullopt, 1},
        {std::nullopt, std::vector<int>{0}, -1},
        {std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(core::compareVersions(c.a, c.b), c.result);
}

// Only the presence of a version is checked for the 30000 digits, not its value.
TEST(AppVersion, SurvivesAHugeMatch) {
    const std::string huge = "<span id=\"app-version\">" + std::string(30000, '7') + "</span>";
    EXPECT_TRUE(core::pageVersion(huge).has_value());
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores.
// The order of the files sets their ages.
struct Choice {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::string chosen;
};

class FindHTMLFile : public ::testing::TestWithParam<Choice> {};

TEST_P(FindHTMLFile, ChoosesThePage) {
    TempDir dir;
    // Times are set a second apart because files written in quick succession could otherwise share
    // one and leave the tie-break undecided.
    int age = 0;
    for (const auto& [name, content] : GetParam().files) {
        auto file = dir.write(name, content);
        // Later files in the list are newer.
        std::filesystem::last_write_time(
            file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(age++));
    }
    // The result starts with "App Files/" although the folder searched has a temporary name, so
    // the prefix does not come from the path passed in.
    auto found = app::findHTMLFile(dir.path());
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, "App Files/" + GetParam().chosen);
}

// Names another program and carries a high version, so it wins only if version is weighed before
// ownership.
const std::string kForeignHigh = "<html>other app<span id=\"app-version\">9.0</span></html>";

// The cases fix the order of the criteria: own page, then version, then preferred name, then file
// time. In NewerCopyWins the older file has 1.80 and beats the preferred name with 1.79. In
// PreferredNameWinsOnEqualVersion the versions tie, and the name wins in capitals even though
// copy.html is a second newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindHTMLFile,
    ::testing::Values(
        Choice{"PreviousCopyNeverConsidered",
               {{"Skeinfold.html", page("1.79")}, {"Skeinfold.previous.html", page("1.80")}},
               "Skeinfold.html"},
        Choice{"NewerCopyWins",
               {{"Skeinfold (1).html", page("1.80")}, {"Skeinfold.html", page("1.79")}},
               "Skeinfold (1).html"},
        Choice{"PreferredNameWinsOnEqualVersion",
               {{"SKEINFOLD.HTML", page("1.79")}, {"copy.html", page("1.79")}},
               "SKEINFOLD.HTML"},
        Choice{"OursBeforeVersion",
               {{"a.html", kForeignHigh}, {"b.html", "<html>skeinfold notes</html>"}},
               "b.html"},
        Choice{"MentionAfter8KiBIsNotOurs",
               {{"a.html", std::string(8192, ' ') + page("2.0")}, {"b.html", page("1.0")}},
               "b.html"},
        Choice{"NewerFileOnTie", {{"a.html", page("1.0")}, {"b.html", page("1.0")}}, "b.html"},
        Choice{"TildeAndOtherFilesSkipped",
               {{"~Skeinfold.html", page("5.0")}, {"notes.txt", page("6.0")}, {"z.HTML", page("1.0")}},
               "z.HTML"},
        Choice{"JotwickCountsAsOurs", {{"a.html", kForeignHigh}, {"b.html", "<p>jotwick</p>"}}, "b.html"}),
    [](const auto& info) { return info.param.label; });

TEST(FindHTMLFileErrors, FolderNamedHtmlIsNoCandidateAndEmptyFolderFails) {
    TempDir dir;
    // The folder has a candidate's name and is the only entry, so the search must end as if
    // nothing were there.
    std::filesystem::create_directories(dir.path() / "Skeinfold.html");
    auto found = app::findHTMLFile(dir.path());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message,
              "No .html file found in the App Files folder.\n\nPut your Skeinfold HTML file into the App "
              "Files folder, "
              "then start Skeinfold again.");
    // A folder that can't be read gives a different error from an empty one; only the start of its
    // message is fixed here.
    auto missing = app::findHTMLFile(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("could not read App Files directory: "))
        << missing.error().message;
}

}  // namespace
