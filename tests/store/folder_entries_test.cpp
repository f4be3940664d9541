#include "store/folder_entries.h"

#include <gtest/gtest.h>

#include "temp_store.h"

namespace store {
namespace {

TEST(EngineFiles, TheEnginesOwnFilesNeverCount) {
    struct Case {
        const char* name;
        bool engines;
    };
    const Case cases[] = {
        {".stfolder", true},
        {".stignore", true},
        {".stversions", true},
        {".syncthing.Page.jotwick.tmp", true},
        {"~syncthing~Page.jotwick.tmp", true},
        {".dropbox", true},
        {".dropbox.attr", true},
        {".dropbox.cache", true},
        {"~$Page.jotwick", true},
        {".~lock.Page.jotwick#", true},
        {"desktop.ini", true},
        {"Desktop.ini", true},
        {"Thumbs.db", true},
        {"thumbs.db", true},
        {".DS_Store", true},
        {"Page.jotwick", false},
        {"Page.sync-conflict-20270104-135256-EYMP47R.jotwick", false},
        {".syncthing.Page.jotwick", false},
        {"syncthing.tmp", false},
        {"My desktop.ini notes.jotwick", false},
        {"$Page.jotwick", false},
        {".stfolder2", false},
        {".order", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isEngineFile(c.name), c.engines) << c.name;
}

TEST(EngineFiles, StandInsNameThePageTheyStandFor) {
    struct Case {
        platform::FolderEntry entry;
        std::optional<std::string> page;
    };
    const Case cases[] = {
        {{".Page.jotwick.icloud"}, "Page.jotwick"},
        {{".Scan.pdf.icloud"}, "Scan.pdf"},
        {{".notes.txt.icloud"}, std::nullopt},
        {{".icloud"}, std::nullopt},
        {{"Page.jotwick.icloud"}, std::nullopt},
        {{".Page.jotwick.icloud", true}, std::nullopt},  // a folder
        {{"Page.jotwick", false, false, true}, "Page.jotwick"},
        {{"notes.txt", false, false, true}, std::nullopt},
        {{"Page.jotwick"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(placeholderOf(c.entry), c.page) << c.entry.name;
}

class FolderListing : public testing::TempStore {};

TEST_F(FolderListing, LeavesOutEngineFilesAndListsStandInsApart) {
    put("S/Page.jotwick");
    put("S/~$Page.jotwick");
    put("S/.Ghost.jotwick.icloud");
    put("S/desktop.ini");
    folder("S/.stversions");
    folder("S/Sub");
    Result<Listing> listing = listFolder(root() / "S");
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->folders, NameList{"Sub"});
    EXPECT_EQ(listing->others, NameList{"Page.jotwick"});
    EXPECT_EQ(listing->placeholders, NameList{"Ghost.jotwick"});
}

}  // namespace
}  // namespace store
