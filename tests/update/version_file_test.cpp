/*
 * Runs the version file parser over a table of small texts and compares the page and program
 * versions it finds. A second test pins the exact command line built for the installer. Both work
 * on plain strings, without a server or files.
 */
#include "update/version_file.h"

#include <gtest/gtest.h>

#include "update/handler.h"

namespace {

// An empty page or program means that the text gives no such version. The name is printed when a
// row fails.
struct Case {
    const char* name;
    const char* text;
    const char* page;
    const char* program;
};

const Case kCases[] = {
    {"bare line", "1.80\n", "1.80", ""},
    {"bare line takes its first word", "  1.80 beta\r\n", "1.80", ""},
    {"keys in any case, both separators", "HTML = 1.80\r\nProgram: 1.79b\n", "1.80", "1.79b"},
    {"comment holding a key is skipped", "# app=9.9\n\napp=1.0\n", "1.0", ""},
    {"keyed line wins over an earlier bare line", "1.0\napp=2.0\n", "2.0", ""},
    {"bare line never replaces a page version", "app=2.0\n3.0\n", "2.0", ""},
    {"later key wins", "page=1\nskeinfold.html=2\nexe=1\nskeinfold.exe=3\n", "2", "3"},
    {"first = splits, before any :", "app=http://x:1\n", "http://x:1", ""},
    {"colon splits when there is no =", "server: 2.0:1\n", "", "2.0:1"},
    {"unknown keys are ignored", "version=5\nchannel: beta\n", "", ""},
    {"program only", "exe=2.0\n", "", "2.0"},
    {"empty file", "", "", ""},
    {"no final line feed", "app=1.2", "1.2", ""},
};

TEST(ParseVersionFile, Cases) {
    for (const Case& c : kCases) {
        const auto v = update::parseVersionFile(c.text);
        EXPECT_EQ(v.page, c.page) << c.name;
        EXPECT_EQ(v.program, c.program) << c.name;
    }
}

// The folder is left unquoted although it holds a space, so it runs to the end of the line and
// nothing may follow /D=.
TEST(Installer, CommandLineQuotesThePathAndEndsWithTheFolder) {
    EXPECT_EQ(update::installerCommandLine("/tmp/Skeinfold-Setup-7.exe", "/opt/my apps/Skeinfold"),
              "\"/tmp/Skeinfold-Setup-7.exe\" /S /RELAUNCH /D=/opt/my apps/Skeinfold");
}

}  // namespace
