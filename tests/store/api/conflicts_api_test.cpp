/*
 * Tests how conflict copies left by file sync engines are folded into their pages, and how the
 * user settles those that can't be. Copies are written straight to disk, and a review is set off
 * directly, by listing the tree or by the start-up thread. A folded copy goes to the trash with a
 * log line, while a damaged one stays beside its page with a reason until the conflict endpoint is
 * told what to keep. The page lock keeps a fold and a save of the same page apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "../api_fixture.h"
#include "core/log.h"
#include "pagefile/read.h"
#include "pagefile/write.h"
#include "store/conflicts.h"
#include "store/page_locks.h"
#include "store/trash.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// Takes zero or more elements as comma-separated JSON and packs them as the only page of a
// document. The result is the packed file; documentOf gives the JSON that reading it back must
// yield.
std::string pageFile(const std::string& elements) {
    return pagefile::writeDocument(R"({"strokesByPage":[[)" + elements + R"(]],"version":1})").value();
}
std::string element(const char* n) {
    return std::string(R"({"n":")") + n + R"(","points":[]})";
}
const std::string a = element("a"), b = element("b"), x = element("x"), y = element("y");

constexpr const char* kSyncthingCopy = "Page.sync-conflict-20270104-135256-EYMP47R.jotwick";
constexpr const char* kDropboxCopy = "Other (Ann's conflicted copy 2027-01-04).jotwick";
constexpr const char* kDamagedCopy = "Third.sync-conflict-20270104-135256-EYMP47R.jotwick";

// Adds a log to the store fixture, since a fold is also checked by what it logs, and helpers to
// compare pages by their unpacked JSON instead of their packed bytes.
class ConflictsApi : public testing::StoreApi {
  protected:
    void SetUp() override {
        StoreApi::SetUp();
        core::openLog(dir_.path() / "App Files");
    }
    // Takes down in the reverse order of SetUp: the log lies in the fixture's directory, so it is
    // closed first.
    void TearDown() override {
        core::closeLog();
        StoreApi::TearDown();
    }
    // fileText starts at the store's root, so the path climbs one level to reach App Files beside
    // it.
    std::string log() const { return fileText("../App Files/server.log"); }
    std::string document(const std::string& file) const {
        return pagefile::readDocument(fileText("N/S/" + file)).value();
    }
    static std::string documentOf(const std::string& elements) {
        return R"({"strokesByPage":[[)" + elements + R"(]],"version":1})";
    }
    // Sorted, so that the comparisons don't depend on the order in which the trash lists its
    // entries.
    std::vector<std::string> trashed() const {
        std::vector<std::string> names;
        for (const TrashEntry& entry : trashEntries()) names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // A section with a page and its damaged copy, which no review can fold.
    void putDamagedConflict() {
        put("N/S/Third.jotwick", pageFile(a));
        // Starts with the signature of a zip file but has no archive behind it, so the copy can't
        // be unpacked and its name alone ties it to Third.
        put(std::string("N/S/") + kDamagedCopy, "PK\3\4 not a whole zip");
    }
    // Answers a conflict: copy is the conflicting file, file its page, and keep one of "page",
    // "copy" or "both".
    http::ClientResponse settle(const std::string& copy, const std::string& keep,
                                const std::string& file = "Third.jotwick") {
        return post("/api/conflict", json::Writer()
                                         .beginObject()
                                         .field("notebook", "N")
                                         .field("section", "S")
                                         .field("file", file)
                                         .field("copy", copy)
                                         .field("keep", keep)
                                         .endObject()
                                         .str());
    }
    fs::path section() const { return root() / "N/S"; }
};

// The Syncthing and the Dropbox copy are folded (the first from the base the store kept, so
// what the copy erased stays erased), each put into the trash with a log line; the damaged
// copy stays, with why.
TEST_F(ConflictsApi, FoldsTheMergeableCopiesAndLeavesTheOthers) {
    // The base holds a and b, the page has a, b and x, and the copy only b. Against the base, a
    // was erased in the copy and x added to the page, so the result is b and x. Without the base,
    // the missing a would look like something added here.
    ASSERT_TRUE(syncBases()->remember("N/S/Page.jotwick", "\"1\"", pageFile(a + "," + b)).has_value());
    put("N/S/Page.jotwick", pageFile(a + "," + b + "," + x));
    put(std::string("N/S/") + kSyncthingCopy, pageFile(b));
    put("N/S/Other.jotwick", pageFile(a));
    // No base was remembered for Other, so what only one side has counts as added: a with a and y
    // gives a and y.
    put(std::string("N/S/") + kDropboxCopy, pageFile(a + "," + y));
    putDamagedConflict();

    SectionReview review = reviewSection(section());
    EXPECT_TRUE(review.changed);
    ASSERT_EQ(review.left.size(), 1u);
    EXPECT_EQ(review.left[0].page, "Third.jotwick");
    EXPECT_EQ(review.left[0].file, kDamagedCopy);
    EXPECT_EQ(review.left[0].engine, filesync::Engine::syncthing);
    EXPECT_TRUE(review.left[0].why.starts_with("unmergeable (")) << review.left[0].why;

    EXPECT_EQ(document("Page.jotwick"), documentOf(b + "," + x));
    EXPECT_EQ(document("Other.jotwick"), documentOf(a + "," + y));
    EXPECT_EQ(entries("N/S"),
              (std::vector<std::string>{"Other.jotwick", "Page.jotwick", "Third.jotwick", kDamagedCopy}));
    EXPECT_EQ(trashed(), (std::vector<std::string>{kDropboxCopy, kSyncthingCopy}));
    const std::string logged = log();
    // The counts follow the example above: x is the one added here, and a the one erased.
    EXPECT_NE(logged.find(std::string("conflict copy in N/S: merged ") + kSyncthingCopy +
                          ": 1 added here, 0 added there, 1 erased, 0 kept twice"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(std::string("conflict copy in N/S: merged ") + kDropboxCopy), std::string::npos);
    EXPECT_NE(logged.find(std::string("conflict copy in N/S: left ") + kDamagedCopy), std::string::npos);
}

// "Name (2)" saved as a new page beside "Name" looks like a Google Drive copy by its name and
// time; made here, it stays a page of its own. One that came from outside is folded.
TEST_F(ConflictsApi, APageThisServerMadeIsNoCopyByItsNameAlone) {
    put("N/S/Note.jotwick", pageFile(a));
    // Saved through the server, which is what sets it apart from "Trip (1)" below, written to disk
    // behind the server's back.
    ASSERT_EQ(post("/api/save?notebook=N&section=S&file=Note%20(2).jotwick", pageFile(x)).status, 200);
    put("N/S/Trip.jotwick", pageFile(a));
    put("N/S/Trip (1).jotwick", pageFile(a + "," + y));

    EXPECT_TRUE(reviewSection(section()).changed);
    EXPECT_EQ(entries("N/S"), (std::vector<std::string>{"Note (2).jotwick", "Note.jotwick", "Trip.jotwick"}));
    EXPECT_EQ(document("Note (2).jotwick"), documentOf(x));
    EXPECT_EQ(document("Trip.jotwick"), documentOf(a + "," + y));
}

// A save of the page holds its lock while it replaces the file: the fold waits for it.
TEST_F(ConflictsApi, AFoldWaitsForASaveOfItsPage) {
    put("N/S/Page.jotwick", pageFile(a));
    put(std::string("N/S/") + kSyncthingCopy, pageFile(a + "," + x));
    std::unique_lock saving(pageLock(section() / "Page.jotwick"));
    std::future<SectionReview> review =
        std::async(std::launch::async, [&] { return reviewSection(section()); });
    // The review can't finish while the lock is held, so running into the 200 ms timeout is the
    // expected outcome.
    EXPECT_EQ(review.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    put("N/S/Page.jotwick", pageFile(a + "," + y));  // what the save wrote
    saving.unlock();
    EXPECT_TRUE(review.get().changed);
    // The fold must read the page after it has the lock. Had it used the text from before, y,
    // written in the meantime, would be missing.
    EXPECT_EQ(document("Page.jotwick"), documentOf(a + "," + x + "," + y));
}

// The tree folds what it can as it lists a section; a copy left is a mark at its page,
// not a page; the engines' files are not listed; an iCloud stand-in is its page, greyed.
TEST_F(ConflictsApi, TheTreeMarksCopiesLeftAndHidesEngineFiles) {
    put("N/S/Page.jotwick", pageFile(a));
    put(std::string("N/S/") + kSyncthingCopy, pageFile(a + "," + x));
    putDamagedConflict();
    put("N/S/.Ghost.jotwick.icloud", "stand-in");
    for (const char* engineFile : {"~$Page.jotwick", ".~lock.Page.jotwick#", "desktop.ini", "Thumbs.db",
                                   ".DS_Store", ".syncthing.Page.jotwick.tmp", "~syncthing~Page.jotwick.tmp",
                                   ".stignore", ".dropbox", ".dropbox.attr"})
        put(std::string("N/S/") + engineFile);
    // The engines leave folders too, in the section and in the notebook, and none of them may show
    // up as a section or a page; even a folder called desktop.ini is left out.
    folder("N/S/.stversions");
    folder("N/.stfolder");
    folder("N/.dropbox.cache");
    folder("N/desktop.ini");

    EXPECT_EQ(get("/api/tree").body, R"({"notebooks":[{"name":"N","sections":[{"name":"S","files":[)"
                                     R"({"name":"Ghost.jotwick","placeholder":true},{"name":"Page.jotwick"},)"
                                     R"({"name":"Third.jotwick","conflicts":[{"file":")" +
                                         std::string(kDamagedCopy) + R"(","engine":"syncthing","why":")" +
                                         reviewSection(section()).left.at(0).why +
                                         R"("}]}]}]}]})"
                                         "\n");
    EXPECT_EQ(document("Page.jotwick"), documentOf(a + "," + x));
    EXPECT_FALSE(has(std::string("N/S/") + kSyncthingCopy));

    auto opened = get("/api/read?notebook=N&section=S&file=Ghost.jotwick");
    EXPECT_EQ(opened.status, 409);
    EXPECT_EQ(opened.body, error("This page is not downloaded yet"));
}

// A copy that arrives later is folded on the next tree listing, without a watcher.
TEST_F(ConflictsApi, ACopyArrivingLaterIsFoldedOnTheNextListing) {
    put("N/S/Page.jotwick", pageFile(a));
    // This first listing sees the section without a copy; the second must look at the folder again
    // and not rely on what was found here.
    EXPECT_EQ(get("/api/tree").body.find("sync-conflict"), std::string::npos);
    put(std::string("N/S/") + kSyncthingCopy, pageFile(a + "," + x));
    EXPECT_EQ(get("/api/tree").body.find("sync-conflict"), std::string::npos);
    EXPECT_EQ(document("Page.jotwick"), documentOf(a + "," + x));
}

// The start-up review folds the copies of every section on a thread of its own.
TEST_F(ConflictsApi, TheStartUpReviewFoldsEverySection) {
    put("N/S/Page.jotwick", pageFile(a));
    put(std::string("N/S/") + kSyncthingCopy, pageFile(a + "," + x));
    put("M/T/Other.jotwick", pageFile(a));
    put(std::string("M/T/") + kDropboxCopy, pageFile(a + "," + y));
    startReviewingSections(root());
    // The review runs on another thread, so the test polls until both copies are gone. The limit
    // of 30 seconds turns a review that never folds into failed checks instead of a hanging test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((has(std::string("N/S/") + kSyncthingCopy) || has(std::string("M/T/") + kDropboxCopy)) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopReviewingSections();
    EXPECT_EQ(document("Page.jotwick"), documentOf(a + "," + x));
    EXPECT_EQ(pagefile::readDocument(fileText("M/T/Other.jotwick")).value(), documentOf(a + "," + y));
    EXPECT_EQ(trashed(), (std::vector<std::string>{kDropboxCopy, kSyncthingCopy}));
}

// What the user keeps stays; what not goes to the trash. "Keep both" makes the copy a page
// of its own right after its page.
TEST_F(ConflictsApi, KeepThePageTheCopyOrBoth) {
    const fs::file_time_type copyTime = fs::file_time_type::clock::now();
    // Today in local time, as the name of a kept copy is expected to carry it. The copy's file
    // time is set to the same moment below, and the 2027-01-04 in its file name is not used.
    const std::string conflictDay = [&] {
        std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&t, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
        return std::string(day);
    }();
    // The list of files left out of Z.jotwick, which the loop adds, since it stays whatever is
    // chosen. The answered name is the page to go on with: the new one for "both", otherwise
    // Third.jotwick.
    struct Case {
        const char* keep;
        std::vector<std::string> left;
        std::string third;  // what Third.jotwick holds afterwards
        std::vector<std::string> trashed;
        std::string answered;
    };
    const std::string kept = "Third (conflict " + conflictDay + ").jotwick";
    const Case cases[] = {
        {"page", {".order", "Third.jotwick"}, pageFile(a), {kDamagedCopy}, "Third.jotwick"},
        {"copy", {".order", "Third.jotwick"}, "PK\3\4 not a whole zip", {"Third.jotwick"}, "Third.jotwick"},
        {"both", {".order", kept, "Third.jotwick"}, pageFile(a), {}, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        // Each round starts from an empty notebook and an empty trash, or the files and trash
        // entries of the round before would be counted again.
        fs::remove_all(root() / "N");
        fs::remove_all(root() / ".deleted");
        putDamagedConflict();
        put("N/S/Z.jotwick", pageFile(a));
        put("N/S/.order", R"(["Third.jotwick","Z.jotwick"])");
        fs::last_write_time(section() / kDamagedCopy, copyTime);
        auto res = settle(kDamagedCopy, c.keep);
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(res.body,
                  json::Writer().beginObject().field("ok", true).field("file", c.answered).endObject().str());
        std::vector<std::string> left = c.left;
        left.push_back("Z.jotwick");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries("N/S"), left);
        EXPECT_EQ(fileText("N/S/Third.jotwick"), c.third);
        EXPECT_EQ(trashed(), c.trashed);
        // With "both", the new page is put between Third and Z, not at the end of the order; in
        // the other cases the names and so the order stay as they were.
        const std::string order = std::string(c.keep) == "both"
                                      ? R"(["Third.jotwick",")" + kept + R"(","Z.jotwick"])"
                                      : R"(["Third.jotwick","Z.jotwick"])";
        EXPECT_EQ(fileText("N/S/.order"), order);
    }
}

TEST_F(ConflictsApi, RefusesWhatIsNoConflictOfThePage) {
    putDamagedConflict();
    put("N/S/Z.jotwick", pageFile(a));
    // Z.jotwick exists but is no copy by its name. The next request names a true copy but the
    // wrong page, and the ones after it an unknown choice and a path out of the section.
    EXPECT_EQ(settle("Z.jotwick", "page").status, 400);
    EXPECT_EQ(settle(kDamagedCopy, "page", "Z.jotwick").status, 400);
    EXPECT_EQ(settle(kDamagedCopy, "neither").status, 400);
    EXPECT_EQ(settle("../Z.jotwick", "page").status, 400);
    // This copy doesn't exist, which is answered with 404 although its name doesn't belong to
    // Third either.
    EXPECT_EQ(settle("Gone.sync-conflict-20270104-135256-EYMP47R.jotwick", "page").status, 404);
    EXPECT_TRUE(has(std::string("N/S/") + kDamagedCopy));
    EXPECT_TRUE(trashed().empty());
}

}  // namespace
}  // namespace store
