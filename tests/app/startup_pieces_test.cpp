/*
 * Checks small pieces used around starting the program: command-line words, the text forms used in
 * the log, the script expression for an error box, and the reading of a server's description of
 * itself. Each test passes fixed input to a function and compares the result, so no server, log
 * file or message box is needed.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "core/control.h"
#include "core/log.h"
#include "platform/message_box.h"

namespace {

// Any mix of leading dashes and slashes is dropped, and the rest must match a whole word in lower
// case. So "-/stop" works, while "--STOP", "stopp" and a bare "-" set nothing.
TEST(CommandLine, ReadsWordsWithoutLeadingDashesOrSlashes) {
    const struct {
        std::vector<std::string> args;
        bool stop, foreground, noWindow, resume;
    } cases[] = {
        {{}, false, false, false, false},
        {{"--STOP"}, false, false, false, false},
        {{"//stop"}, true, false, false, false},
        {{"-/stop"}, true, false, false, false},
        {{"--fg", "/server"}, false, true, true, false},
        {{"foreground", "no-window"}, false, true, true, false},
        {{"-background", "resume", "unknown"}, false, false, true, true},
        {{"fgx", "stopp", "-"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto modes = app::parseCommandLine(c.args);
        EXPECT_EQ(modes.stop, c.stop);
        EXPECT_EQ(modes.foreground, c.foreground);
        EXPECT_EQ(modes.noWindow, c.noWindow);
        EXPECT_EQ(modes.resume, c.resume);
    }
}

TEST(LogText, QuotesAndListsAsTheLogWritesThem) {
    EXPECT_EQ(core::quoted("New \"Section\"\n\t\\"), R"("New \"Section\"\n\t\\")");
    // Valid UTF-8 stays as it is; the control byte and the stray 0xff are written as \x escapes.
    EXPECT_EQ(core::quoted("ü\x01\xff"), "\"ü\\x01\\xff\"");
    EXPECT_EQ(core::listText({1, 79}), "[1 79]");
    EXPECT_EQ(core::listText({}), "[]");
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 stand for January 2026. The
    // timestamp's trailing space is part of the result.
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 31, t.tm_hour = 15, t.tm_min = 4, t.tm_sec = 5;
    EXPECT_EQ(core::logTimestamp(t), "2026/01/31 15:04:05 ");
}

TEST(MessageBox, BuildsTheScriptExpression) {
    // Double quotes would end the script's string, so they become single ones. Each newline
    // becomes a vbCrLf join, which leaves an empty string for the blank line.
    EXPECT_EQ(platform::mshtaExpression("Port 8417 is \"busy\".\n\nClose it."),
              "vbscript:msgbox(\"Port 8417 is 'busy'.\" & vbCrLf & \"\" & vbCrLf & \"Close it.\",16,"
              "\"Skeinfold - Error\")(window.close)");
}

// A reply counts only if serverMode is the JSON value true; the string "yes" does not. Without an
// app field, the page path can still mark the server as ours.
TEST(ServerInfo, TellsThisProgramFromOthers) {
    const struct {
        const char* body;
        bool present, ours;
        const char* version;
    } cases[] = {
        {R"({"serverMode":true,"app":"Skeinfold","local":true,"serverVersion":"1.79","page":"App Files/Skeinfold.html"})",
         true, true, "1.79"},
        {R"({"serverMode":true,"page":"App Files/Skeinfold.html"})", true, true, ""},
        {R"({"serverMode":false,"app":"Skeinfold"})", false, false, ""},
        {R"({"app":"Skeinfold"})", false, false, ""},
        {R"({"serverMode":true,"app":"Other","page":"x.html"})", true, false, ""},
        {R"({"serverMode":"yes","app":"Skeinfold"})", false, false, ""},
        {"<html>", false, false, ""},
    };
    for (const auto& c : cases) {
        auto info = core::parseServerInfo(c.body);
        EXPECT_EQ(info.has_value(), c.present) << c.body;
        // The ours and version columns are compared only when a reply was recognised.
        if (info) {
            EXPECT_EQ(info->isSkeinfold(), c.ours) << c.body;
            EXPECT_EQ(info->serverVersion, c.version);
        }
    }
}

}  // namespace
