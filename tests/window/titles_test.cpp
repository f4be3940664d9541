#include <gtest/gtest.h>

#include "window/presence.h"

namespace {

TEST(TitleTests, PickTheApplicationsWindows) {
    const struct {
        const char* title;
        bool own;  // isSkeinfoldTitle
        bool any;  // anySkeinfoldWindow
    } cases[] = {
        {"Skeinfold", true, true},
        {"Meeting notes \u2014 Skeinfold", true, true},
        {"Skeinfold \u2014 Meeting notes", true, true},
        {"localhost:8417/App%20Files/Skeinfold.html?app=1", true, true},
        {"127.0.0.1:8417", true, true},
        {"http://127.0.0.1:8417/App%20Files/Skeinfold.html", true, true},
        {"Notes - Skeinfold", false, false},  // hyphen-minus, not the em dash
        {"Skeinfolder", false, true},         // the name followed by a letter
        {"Skeinfold notes", false, true},
        {"A \u2014 Skeinfold \u2014 Chromium", false, true},  // the name in the middle
        {"skeinfold", false, false},                          // case counts
        {"New Tab \u2014 Chromium", false, false},
        {"localhost:8418", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window::isSkeinfoldTitle(c.title), c.own) << c.title;
        EXPECT_EQ(window::anySkeinfoldWindow(c.title), c.any) << c.title;
    }
}

}  // namespace
