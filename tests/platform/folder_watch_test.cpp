// The folder watch against a real tree, watched by the system and by comparing listings.
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "temp_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform::testing {
namespace {

using namespace std::chrono_literals;

// Collects what the watch reports.
struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<fs::path> paths;
    int calls = 0;

    void take(const FolderChanges& changes) {
        std::lock_guard lock(mutex);
        ++calls;
        paths.insert(changes.paths.begin(), changes.paths.end());
        arrived.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex);
        paths.clear();
    }
    // Waits until every one of `wanted` was reported.
    bool waitFor(const std::vector<fs::path>& wanted) {
        std::unique_lock lock(mutex);
        const bool all = arrived.wait_for(lock, 10s, [&] {
            for (const auto& p : wanted)
                if (!paths.contains(p)) return false;
            return true;
        });
        if (!all) {
            std::string seen;
            for (const auto& p : paths) seen += " " + p.string();
            ADD_FAILURE() << calls << " reports:" << seen;
        }
        return all;
    }
};

// Wine's ReadDirectoryChangesW reports changes in the watched folder itself only, not in the
// folders below it, whatever bWatchSubtree says; Windows reports them all.
bool subfoldersUnwatched() {
#ifdef _WIN32
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Watched by the system (false) or by listings (true).
class FolderWatchTest : public TempFiles, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        folder("Notes/Work");
        FolderWatchOptions options;
        options.settle = 150ms;
        options.pollEvery = 200ms;
        options.forcePolling = GetParam();
        auto started = FolderWatch::start(
            root(), [this](const FolderChanges& c) { reports.take(c); }, options);
        ASSERT_TRUE(started) << started.error().message;
        watch = std::move(*started);
        ASSERT_EQ(watch->polling(), GetParam()) << watch->pollingWhy();
    }
    // For the tests of changes below the watched folder.
    bool skipBelow() const { return !GetParam() && subfoldersUnwatched(); }
    Reports reports;
    std::unique_ptr<FolderWatch> watch;
};

TEST_P(FolderWatchTest, AFileWrittenInASubfolderIsReported) {
    if (skipBelow()) GTEST_SKIP() << "Wine watches no folder below the watched one";
    put("Notes/Work/Page.jotwick", "one");
    EXPECT_TRUE(reports.waitFor({root() / "Notes/Work/Page.jotwick"}));
    put("Notes/Work/Page.jotwick", "changed");  // same folder, the file's content only
    reports.clear();
    EXPECT_TRUE(reports.waitFor({root() / "Notes/Work/Page.jotwick"}));
}

TEST_P(FolderWatchTest, AFileInTheFolderItselfIsReported) {
    put("Top.jotwick", "one");
    EXPECT_TRUE(reports.waitFor({root() / "Top.jotwick"}));
    fs::rename(root() / "Top.jotwick", root() / "Renamed.jotwick");
    EXPECT_TRUE(reports.waitFor({root() / "Top.jotwick", root() / "Renamed.jotwick"}));
}

TEST_P(FolderWatchTest, AFileInANewFolderIsReported) {
    if (skipBelow()) GTEST_SKIP() << "Wine watches no folder below the watched one";
    folder("Notes/New section");
    put("Notes/New section/First.jotwick");
    EXPECT_TRUE(reports.waitFor({root() / "Notes/New section/First.jotwick"}));
    // The new folder is watched from then on.
    std::this_thread::sleep_for(300ms);
    put("Notes/New section/Second.jotwick");
    EXPECT_TRUE(reports.waitFor({root() / "Notes/New section/Second.jotwick"}));
}

TEST_P(FolderWatchTest, ManyChangesCoalesce) {
    if (skipBelow()) GTEST_SKIP() << "Wine watches no folder below the watched one";
    std::vector<fs::path> written;
    for (int i = 0; i < 100; ++i) {
        put("Notes/Work/Page " + std::to_string(i) + ".jotwick");
        written.push_back(root() / ("Notes/Work/Page " + std::to_string(i) + ".jotwick"));
    }
    ASSERT_TRUE(reports.waitFor(written));
    std::lock_guard lock(reports.mutex);
    EXPECT_LE(reports.calls, 10) << "100 files written at once come in a few reports";
}

TEST_P(FolderWatchTest, RemovalsAreReportedAndNothingAfterTheWatchStops) {
    if (skipBelow()) GTEST_SKIP() << "Wine watches no folder below the watched one";
    put("Notes/Work/Gone.jotwick");
    ASSERT_TRUE(reports.waitFor({root() / "Notes/Work/Gone.jotwick"}));
    reports.clear();
    fs::remove(root() / "Notes/Work/Gone.jotwick");
    EXPECT_TRUE(reports.waitFor({root() / "Notes/Work/Gone.jotwick"}));
    watch.reset();
    const int calls = reports.calls;
    put("Notes/Work/Later.jotwick");
    std::this_thread::sleep_for(500ms);
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.calls, calls);
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderWatchTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Listings" : "System"; });

TEST(FolderWatch, AMissingFolderIsAnError) {
    EXPECT_FALSE(FolderWatch::start(fs::temp_directory_path() / "skein-no-such-folder-x9",
                                    [](const FolderChanges&) {}));
}

}  // namespace
}  // namespace platform::testing
