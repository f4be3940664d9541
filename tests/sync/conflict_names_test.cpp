#include "sync/conflict_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace filesync {
namespace {

using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kNoon{std::chrono::hours(24 * 20000 + 12)};

struct Case {
    const char* name;
    std::vector<const char*> beside;  // modified at noon, as the name is unless `apart` says otherwise
    std::optional<std::string> original;
    Engine engine = Engine::syncthing;
    std::chrono::seconds apart = 0s;
};

TEST(ConflictNames, TellsEachEnginesCopiesFromPagesOfTheirOwn) {
    const Case cases[] = {
        // Syncthing: the marker before the extension; self-evident.
        {"Page.sync-conflict-20270104-135256-EYMP47R.jotwick", {}, "Page.jotwick"},
        {"v1.2 notes.sync-conflict-20270104-135256-EYMP47R.jotwick", {}, "v1.2 notes.jotwick"},
        {".sync-conflict-20270104-135256-EYMP47R.order", {}, ".order"},
        {"Scan.sync-conflict-20270104-135256-ABC.pdf", {}, "Scan.pdf"},
        {"A.sync-conflict-bad.jotwick", {"A.jotwick"}, std::nullopt},
        {"A.sync-conflict-20270104-1352-EYMP47R.jotwick", {"A.jotwick"}, std::nullopt},
        {"A.sync-conflict-20270104-135256-eymp47r.jotwick", {"A.jotwick"}, std::nullopt},
        {".sync-conflict-20270104-135256-EYMP47R", {}, std::nullopt},
        // Dropbox.
        {"Page (Ann's conflicted copy 2027-01-04).jotwick", {}, "Page.jotwick", Engine::dropbox},
        {"Page (Ann's conflicted copy 2027-01-04 (1)).jotwick", {}, "Page.jotwick", Engine::dropbox},
        {"Notes (draft) (j.smith's conflicted copy 2027-01-04).jotwick",
         {},
         "Notes (draft).jotwick",
         Engine::dropbox},
        {".subpages (Ann's conflicted copy 2027-01-04)", {}, ".subpages", Engine::dropbox},
        {"Page (Case Conflict).jotwick", {}, "Page.jotwick", Engine::dropbox},
        {"Page (Case Conflict (2)).jotwick", {}, "Page.jotwick", Engine::dropbox},
        {"Pa\xcc\x88ge (Unicode Encoding Conflict).jotwick", {}, "Pa\xcc\x88ge.jotwick", Engine::dropbox},
        {"Page ('s conflicted copy 2027-01-04).jotwick", {}, std::nullopt},
        {"Page (Ann's conflicted copy 2027-1-4).jotwick", {}, std::nullopt},
        // Nextcloud and ownCloud.
        {"Page (conflicted copy 2027-01-04 135256).jotwick", {}, "Page.jotwick", Engine::nextcloud},
        {"Page (conflicted copy 2027-01-04).jotwick", {"Page.jotwick"}, std::nullopt},
        // Google Drive, iCloud, OneDrive: only beside their original, changed at the same time.
        {"Meeting (1).jotwick", {}, std::nullopt},
        {"Meeting (1).jotwick", {"Meeting.jotwick"}, "Meeting.jotwick", Engine::googleDrive, 9min},
        {"Meeting (1).jotwick", {"Meeting.jotwick"}, std::nullopt, Engine::googleDrive, 11min},
        {"Meeting (1) (1).jotwick", {"Meeting (1).jotwick"}, "Meeting (1).jotwick", Engine::googleDrive},
        {"Notes (draft) (3).jotwick",
         {"Notes (draft).jotwick", "Notes.jotwick"},
         "Notes (draft).jotwick",
         Engine::googleDrive},
        {"Meeting 2.jotwick", {"Meeting.jotwick"}, "Meeting.jotwick", Engine::icloud},
        {"Meeting 2.jotwick", {"Meeting.jotwick"}, std::nullopt, Engine::icloud, -2h},
        {"Meeting 1.jotwick", {"Meeting.jotwick"}, std::nullopt},
        {"Chapter 2.jotwick", {}, std::nullopt},
        {"Page-DESKTOP-AB12CD.jotwick", {"Page.jotwick"}, "Page.jotwick", Engine::onedrive},
        {"To-do-LAPTOP.jotwick", {"To-do.jotwick"}, "To-do.jotwick", Engine::onedrive},
        {"Page-LAPTOP.jotwick", {}, std::nullopt},
        {"To-do.jotwick", {"To.jotwick"}, std::nullopt},
        {"Page-A VERY LONG NAME.jotwick", {"Page.jotwick"}, std::nullopt},
        {"Page-LAPTOP.pdf", {"Page.pdf"}, "Page.pdf", Engine::onedrive},
        // Pages with names of their own.
        {"Page.jotwick", {"Page.jotwick"}, std::nullopt},
        {"Weekly (report).jotwick", {"Weekly.jotwick"}, std::nullopt},
        {"\xff\xfe (1).jotwick", {"\xff\xfe.jotwick"}, "\xff\xfe.jotwick", Engine::googleDrive},
        {"\xff.sync-conflict-20270104-135256-X.jotwick", {}, "\xff.jotwick"},
    };
    for (const Case& c : cases) {
        std::vector<FolderFile> folder{{c.name, kNoon + c.apart}};
        for (const char* name : c.beside) folder.push_back({name, kNoon});
        const std::optional<ConflictCopy> copy = conflictCopyOf(folder[0], folder);
        ASSERT_EQ(copy.has_value(), c.original.has_value()) << c.name;
        if (!copy) continue;
        EXPECT_EQ(copy->original, *c.original) << c.name;
        EXPECT_EQ(copy->engine, c.engine) << c.name;
    }
}

TEST(ConflictNames, ReportsWhatKindOfFileTheCopyBelongsTo) {
    const std::pair<const char*, FileKind> cases[] = {
        {"Page.sync-conflict-20270104-135256-EYMP47R.jotwick", FileKind::page},
        {"Page.sync-conflict-20270104-135256-EYMP47R.JOTWICK", FileKind::page},
        {"Scan (Ann's conflicted copy 2027-01-04).pdf", FileKind::pdf},
        {".sync-conflict-20270104-135256-EYMP47R.order", FileKind::folderFile},
        {"notes.sync-conflict-20270104-135256-EYMP47R.txt", FileKind::other},
    };
    for (const auto& [name, kind] : cases) {
        const FolderFile file{name, kNoon};
        const std::optional<ConflictCopy> copy = conflictCopyOf(file, std::span(&file, 1));
        ASSERT_TRUE(copy) << name;
        EXPECT_EQ(copy->kind, kind) << name;
    }
}

}  // namespace
}  // namespace filesync
