#include "sync/base_store.h"

#include <gtest/gtest.h>

#include <set>

#include "../platform/temp_files.h"

namespace filesync {
namespace {

namespace fs = std::filesystem;

class BaseStoreTest : public platform::testing::TempFiles {
  protected:
    std::optional<std::string> found(std::string_view page, std::string_view tag) const {
        Result<std::optional<std::string>> bytes = store.find(page, tag);
        EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
        return bytes ? *bytes : std::nullopt;
    }
    std::optional<std::string> newest(std::string_view page) const {
        Result<std::optional<std::string>> bytes = store.newest(page);
        EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
        return bytes ? *bytes : std::nullopt;
    }
    void remember(std::string_view page, std::string_view tag, std::string_view bytes) {
        Status kept = store.remember(page, tag, bytes);
        ASSERT_TRUE(kept.has_value()) << kept.error().message;
    }
    fs::path folder = root() / "Sync bases";
    BaseStore store{folder};
};

TEST_F(BaseStoreTest, FindsEachVersionByItsTagAndTheNewestOfAPage) {
    EXPECT_EQ(newest("N/S/Page.jotwick"), std::nullopt);
    remember("N/S/Page.jotwick", "\"1\"", "one");
    remember("N/S/Page.jotwick", "\"2\"", "two");
    remember("N/S/Other.jotwick", "\"1\"", "other");
    EXPECT_EQ(found("N/S/Page.jotwick", "\"1\""), "one");
    EXPECT_EQ(found("N/S/Page.jotwick", "\"3\""), std::nullopt);
    EXPECT_EQ(found("N/S/Gone.jotwick", "\"1\""), std::nullopt);
    EXPECT_EQ(newest("N/S/Page.jotwick"), "two");
    // Read out again, an older version becomes the newest; its bytes stay.
    remember("N/S/Page.jotwick", "\"1\"", "ignored");
    EXPECT_EQ(newest("N/S/Page.jotwick"), "one");
    EXPECT_EQ(newest("N/S/Other.jotwick"), "other");
}

// Both computers saved over the version they shared: the base is that version, not this
// server's own newer save, whichever of the two files holds which side.
TEST_F(BaseStoreTest, TheBaseOfTwoVersionsIsTheOneTheSavedSideWasSavedOver) {
    const std::string page = "N/S/Page.jotwick";
    auto baseFor = [&](std::string_view one, std::string_view other) {
        Result<std::optional<std::string>> bytes = store.baseFor(page, one, other);
        EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
        return bytes ? *bytes : std::nullopt;
    };
    remember(page, "\"shared\"", "red");
    EXPECT_EQ(baseFor("red green", "red blue"), "red") << "without a note, the newest kept";
    remember(page, "\"mine\"", "red green");
    ASSERT_TRUE(store.rememberParent(page, "red green", "\"shared\"").has_value());
    EXPECT_EQ(baseFor("red green", "red blue"), "red");
    EXPECT_EQ(baseFor("red blue", "red green"), "red");
    // No note for either side: the newest kept, unless it is one of them.
    EXPECT_EQ(baseFor("red blue", "red yellow"), "red green");
    remember(page, "\"theirs\"", "red blue");
    EXPECT_EQ(baseFor("red blue", "red yellow"), std::nullopt);
}

TEST_F(BaseStoreTest, ReadsAPageFileOnlyForAVersionNotKeptYet) {
    int reads = 0;
    const auto read = [&]() -> Result<std::string> { return "read " + std::to_string(++reads); };
    for (const char* tag : {"1", "1", "2", "1"})
        ASSERT_TRUE(store.remember("N/S/P.jotwick", tag, read).has_value());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(newest("N/S/P.jotwick"), "read 1");
    const auto unreadable = []() -> Result<std::string> { return makeError("gone"); };
    Status failed = store.remember("N/S/P.jotwick", "3", unreadable);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "sync bases: gone");
    EXPECT_EQ(found("N/S/P.jotwick", "3"), std::nullopt);
}

TEST_F(BaseStoreTest, KeepsTheLastFewVersionsOfAPage) {
    for (int i = 1; i <= BaseStore::kKeptPerPage + 2; ++i)
        remember("N/S/P.jotwick", std::to_string(i), "v" + std::to_string(i));
    for (int i = 1; i <= BaseStore::kKeptPerPage + 2; ++i)
        EXPECT_EQ(found("N/S/P.jotwick", std::to_string(i)).has_value(), i > 2) << i;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, BaseStore::kKeptPerPage + 1u);  // and the file naming the page
}

TEST_F(BaseStoreTest, KeepsAnyPathInsideItsFolderAndApartFromOthers) {
    const std::string paths[] = {
        "../../escape", "/etc/passwd", "N/S/../../x", "C:\\x", "\xff\xfe/a b", "", std::string(5000, 'a')};
    for (const std::string& path : paths) remember(path, "t", "bytes of " + path);
    for (const std::string& path : paths) EXPECT_EQ(found(path, "t"), "bytes of " + path);
    std::set<fs::path> tops;
    for (const auto& entry : fs::directory_iterator(root())) tops.insert(entry.path().filename());
    EXPECT_EQ(tops, std::set<fs::path>{"Sync bases"});
    // A folder whose page is another one (two paths with the same hash) is not that page's.
    for (const auto& entry : fs::directory_iterator(folder)) std::ofstream(entry.path() / "page") << "other";
    EXPECT_EQ(found("/etc/passwd", "t"), std::nullopt);
    EXPECT_EQ(newest("/etc/passwd"), std::nullopt);
    EXPECT_FALSE(store.remember("/etc/passwd", "u", "x").has_value());
}

TEST_F(BaseStoreTest, DropsThePagesGoneForAWhile) {
    remember("gone long", "t", "1");
    remember("gone lately", "t", "2");
    remember("gone, read lately", "t", "3");
    remember("gone, read lately", "u", "4");
    remember("here", "t", "5");
    const auto monthsAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 60);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), monthsAgo);
    remember("gone lately", "u", "6");
    remember("gone, read lately", "t", "ignored");  // an older version read out again
    store.prune([](std::string_view page) { return page == "here"; });
    EXPECT_EQ(newest("gone long"), std::nullopt);
    EXPECT_EQ(newest("gone lately"), "6");
    EXPECT_EQ(newest("gone, read lately"), "3");
    EXPECT_EQ(newest("here"), "5");
}

}  // namespace
}  // namespace filesync
