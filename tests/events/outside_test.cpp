// What changes reported below the Notebooks folder become: events for the windows and calls
// of the listeners.
#include "events/outside.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../core/temp_dir.h"
#include "json/writer.h"
#include "store/version_tag.h"

namespace {

namespace fs = std::filesystem;

// Member order matters here: root is read from dir, and changes is built last, from root and a
// callback that appends to sent.
struct Outside : ::testing::Test {
    TempDir dir;
    fs::path root = dir.path();
    std::vector<std::string> sent;  // "name data"
    std::vector<fs::path> folders;
    events::OutsideChanges changes{root, [this](std::string_view name, std::string_view data) {
                                       sent.push_back(std::string(name) + " " + std::string(data));
                                   }};
    Outside() {
        changes.onFolderChanged([this](const fs::path& folder) { folders.push_back(folder); });
    }
    fs::path put(const fs::path& relative) {
        // The parent folders are made first because an ofstream does not create them; the
        // temporary stream closes at the end of its statement, so the file is complete when its
        // path is returned.
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "page";
        return root / relative;
    }
    void report(std::vector<fs::path> paths, bool rescan = false) {
        // Both records are emptied before the batch goes in, so each expectation sees only what
        // that one call to take caused.
        sent.clear();
        folders.clear();
        changes.take({std::move(paths), rescan});
    }
};

TEST_F(Outside, ANewPageIsATreeChangeAndAChange) {
    const fs::path page = put("Work/Plans/Week.jotwick");
    // The tag is read from the file just written, since it can't be spelled out in advance.
    const std::string tag = store::fileVersion(page)->tag;
    const std::string change =
        R"(change {"notebook":"Work","section":"Plans","file":"Week.jotwick","etag":)" + json::quote(tag) +
        "}";
    report({page});
    EXPECT_EQ(sent, (std::vector<std::string>{"tree {}", change}));
    EXPECT_EQ(folders, (std::vector<fs::path>{root / "Work/Plans"}));
    report({page});  // known now: a change of its content only
    EXPECT_EQ(sent, (std::vector<std::string>{change}));
}

TEST_F(Outside, RemovalsFoldersAndFolderFilesChangeTheTree) {
    // The whole table is built before the loop, so the files made by put exist before the first
    // report; Gone.jotwick is never made.
    const struct {
        std::vector<fs::path> paths;
    } cases[] = {
        {{root / "Work/Plans/Gone.jotwick"}},   // not there any more
        {{put("Work/Plans/x").parent_path()}},  // a folder
        {{put("Work/Plans/.order")}},
        {{put("Work/.order")}},
    };
    for (const auto& c : cases) {
        report(c.paths);
        EXPECT_EQ(sent, (std::vector<std::string>{"tree {}"})) << c.paths[0];
    }
}

TEST_F(Outside, TemporaryFilesAndPathsOutsideAreLeftOut) {
    // The second path is a sibling of root, so it shares the parent folder but does not lie below
    // root.
    report({put("Work/Plans/Week.jotwick.123.tmp"), root.parent_path() / "elsewhere"});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(folders.empty());
}

TEST_F(Outside, LostChangesRefreshTheTreeAndNameTheWholeFolder) {
    // No path is given, only the rescan flag, and the listener gets root itself.
    report({}, true);
    EXPECT_EQ(sent, (std::vector<std::string>{"tree {}"}));
    EXPECT_EQ(folders, (std::vector<fs::path>{root}));
}

}  // namespace
