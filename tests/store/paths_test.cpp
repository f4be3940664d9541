#include "store/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace store {
namespace {

// Nothing here creates this folder, so the results must not depend on what is on disk.
const fs::path kRoot = "/srv/app/Notebooks";

TEST(SafeNotebookPath, JoinsNonEmptyComponentsInOrder) {
    const struct {
        std::string notebook, section, file;
        fs::path expected;
    } cases[] = {
        {"", "", "", kRoot},
        {"", "S", "F.jotwick", kRoot},  // no notebook: the store itself
        {"Work", "", "", kRoot / "Work"},
        {"Work", "", "F.jotwick", kRoot / "Work"},  // a file without a section is ignored
        {"Work", "Ideas", "", kRoot / "Work" / "Ideas"},
        {"Work", "Ideas", "First.jotwick", kRoot / "Work" / "Ideas" / "First.jotwick"},
#ifndef _WIN32  // there "a:" names a drive, refused below
        {".deleted", "a:b", "...x", kRoot / ".deleted" / "a:b" / "...x"},  // new-name rules do not apply
#endif
        {"%2e%2e", "..a", "a..", kRoot / "%2e%2e" / "..a" / "a.."},
    };
    for (const auto& c : cases) {
        // Joining stops at the first empty component: "", "S", "F.jotwick" gives the root, and
        // "Work", "", "F.jotwick" gives only Work.
        Result<fs::path> path = safeNotebookPathIn(kRoot, c.notebook, c.section, c.file);
        ASSERT_TRUE(path.has_value())
            << c.notebook << "|" << c.section << "|" << c.file << ": " << path.error().message;
        EXPECT_EQ(*path, c.expected);
    }
#ifdef _WIN32
    // A name that starts with a drive would leave the store when joined.
    EXPECT_EQ(safeNotebookPathIn(kRoot, ".deleted", "a:b", "...x").error().message, "invalid path");
#endif
}

// The joined text is the one the path operator gives, whatever the root's form: no
// separator doubled after a root that ends in one, none before the first name of an empty root.
TEST(JoinNotebookPath, WritesThePathAsAppendingEachNameWould) {
    for (const fs::path& root : {fs::path(), fs::path("/"), fs::path("Notebooks"), fs::path("Notebooks/"),
                                 fs::path("/srv/app/Notebooks"), fs::path("/srv/app/..")}) {
        Result<fs::path> path = joinNotebookPath(root, "Work", "Ideas", "First.jotwick");
        ASSERT_TRUE(path.has_value()) << root;
        EXPECT_EQ(path->native(), (root / "Work" / "Ideas" / "First.jotwick").native()) << root;
        EXPECT_EQ(joinNotebookPath(root, "Work", "", "")->native(), (root / "Work").native()) << root;
    }
}

TEST(SafeNotebookPath, RefusesComponentsThatLeaveTheirFolder) {
    // The two strings with a length keep their NUL byte. Without it the last would shrink to "a",
    // a valid name, and the test would fail.
    const std::string bad[] = {".",
                               "..",
                               "a/b",
                               "/etc",
                               "a\\b",
                               "..\\..",
                               "C:\\x",
                               std::string("..\0", 3),
                               std::string("a\0b", 3),
                               "../Notebooks"};
    for (const std::string& component : bad) {
        // The other two parts stay valid and non-empty, since a bad name behind an empty one would
        // be ignored.
        for (int position = 0; position < 3; ++position) {
            std::string parts[3] = {"N", "S", "F.jotwick"};
            parts[position] = component;
            Result<fs::path> path = safeNotebookPathIn(kRoot, parts[0], parts[1], parts[2]);
            ASSERT_FALSE(path.has_value()) << "component " << position << ": " << component;
            EXPECT_EQ(path.error().message, "invalid path component");
        }
    }
}

TEST(SafeNotebookPath, UsesTheStoreFolderOfTheProgram) {
    Result<fs::path> path = safeNotebookPath("Work");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->filename(), "Work");
    EXPECT_EQ(path->parent_path().filename(), "Notebooks");
}

TEST(IsSingleComponent, NamesOneEntry) {
    EXPECT_TRUE(isSingleComponent("Page.jotwick"));
    EXPECT_TRUE(isSingleComponent("...."));
    // The empty name counts as no entry here, although safeNotebookPathIn takes it as "not given".
    for (std::string name : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(isSingleComponent(name)) << name;
    EXPECT_FALSE(isSingleComponent(std::string("a\0", 2)));
}

}  // namespace
}  // namespace store
