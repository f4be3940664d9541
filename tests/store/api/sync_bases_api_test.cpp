#include <gtest/gtest.h>

#include "../api_fixture.h"
#include "core/app_folders.h"
#include "store/sync_bases.h"

namespace store {
namespace {

namespace fs = std::filesystem;

class SyncBasesApi : public testing::StoreApi {
  protected:
    // The base kept of version `tag` of the page, once the bases waiting are kept.
    static std::optional<std::string> keptBase(const std::string& key, const std::string& tag) {
        waitForSyncBases();
        return syncBases()->find(key, tag).value_or("not readable");
    }
};

TEST_F(SyncBasesApi, KeepsTheVersionsOfAPageReadOutAndSaved) {
    put("Work/Ideas/Plan.jotwick", "first");
    const http::ClientResponse read = get("/api/read?notebook=Work&section=Ideas&file=Plan.jotwick");
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(keptBase("Work/Ideas/Plan.jotwick", read.header("ETag")), "first");
    const http::ClientResponse saved =
        post("/api/save?notebook=Work&section=Ideas&file=Plan.jotwick", "second");
    ASSERT_EQ(saved.body, kOk);
    EXPECT_EQ(keptBase("Work/Ideas/Plan.jotwick", saved.header("ETag")), "second");
    EXPECT_TRUE(fs::is_directory(core::appFilesDir() / "Sync bases"));
}

TEST_F(SyncBasesApi, KeepsOnlyPagesAndOnlyTheVersionTheFileStillIs) {
    put("Work/Ideas/Doc.pdf", "%PDF");
    put("Work/Ideas/Plan.jotwick", "first");
    const std::optional<FileVersion> pdf = fileVersion(root() / "Work/Ideas/Doc.pdf");
    const std::optional<FileVersion> first = fileVersion(root() / "Work/Ideas/Plan.jotwick");
    ASSERT_TRUE(pdf && first);
    keepSyncBase("Work/Ideas/Doc.pdf", root() / "Work/Ideas/Doc.pdf", *pdf);
    EXPECT_FALSE(fs::exists(core::appFilesDir() / "Sync bases"));
    // Replaced since its version was taken: the bytes there are another version's.
    fs::remove(root() / "Work/Ideas/Plan.jotwick");
    put("Work/Ideas/Plan.jotwick", "second, longer");
    keepSyncBase("Work/Ideas/Plan.jotwick", root() / "Work/Ideas/Plan.jotwick", *first);
    EXPECT_EQ(syncBases()->find("Work/Ideas/Plan.jotwick", first->tag).value_or("x"), std::nullopt);
}

}  // namespace
}  // namespace store
