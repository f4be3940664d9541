// The watch's decisions, driven by a clock and a window count of the test's own.
#include <gtest/gtest.h>

#include "window/presence.h"

namespace {

using namespace std::chrono_literals;
using window::TimePoint;

struct Desk {
    TimePoint now = TimePoint{} + 1000h;
    std::optional<std::size_t> windows = 0;  // nothing: windows cannot be listed
    window::WindowState state{[this] { return now; }};
    window::WindowWatch watch{state, [this] { return windows; }};

    // Runs checks 2 seconds apart for `span`; gives back after how many the watch asked to
    // stop, or 0 when it did not.
    int checksUntilStop(std::chrono::seconds span) {
        for (int i = 1; i <= span / 2s; ++i) {
            now += 2s;
            if (watch.check()) return i;
        }
        return 0;
    }
};

TEST(WindowWatch, StopsAtTheThirdMissAfterTheWindowWasSeen) {
    Desk desk;
    EXPECT_EQ(desk.checksUntilStop(600s), 0) << "a window never seen keeps the server up";
    desk.windows = 1;
    EXPECT_EQ(desk.checksUntilStop(20s), 0);
    desk.windows = 0;
    EXPECT_EQ(desk.checksUntilStop(20s), 3);
}

TEST(WindowWatch, AWindowBetweenMissesStartsTheCountAgain) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.windows = 0;
    EXPECT_EQ(desk.checksUntilStop(4s), 0);
    desk.windows = 2;
    EXPECT_EQ(desk.checksUntilStop(2s), 0);
    desk.windows = 0;
    EXPECT_EQ(desk.checksUntilStop(20s), 3);
}

TEST(WindowWatch, AnExpectedWindowHas90Seconds) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.state.expectWindow();
    desk.windows = 0;
    // Checks at 2, 4, …, 88 s are inside the grace; misses count from 90 s on.
    EXPECT_EQ(desk.checksUntilStop(200s), 45 + 2);
}

TEST(WindowWatch, AHeartbeatEndsTheGraceAndHolds30Seconds) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.state.expectWindow();
    desk.state.pageAlive("tab");
    desk.windows = 0;
    // Busy while less than 30 s have passed (checks at 2 … 28 s), then three misses.
    EXPECT_EQ(desk.checksUntilStop(200s), 14 + 3);
}

TEST(WindowWatch, HeartbeatsKeepTheServerUpWithoutAWindow) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.windows = 0;
    for (int i = 0; i < 30; ++i) {
        desk.state.pageAlive("tab");
        ASSERT_EQ(desk.checksUntilStop(20s), 0) << "heartbeat " << i;
    }
    EXPECT_EQ(desk.checksUntilStop(200s), 4 + 3);  // 20 of the 30 seconds have passed
}

TEST(WindowWatch, AGoodbyeIsFinalAndTheIdNeverReturns) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.windows = 0;
    desk.state.pageAlive("page");
    desk.state.pageClosed("page");
    desk.state.pageAlive("page");  // from the same page after its goodbye: ignored
    EXPECT_EQ(desk.checksUntilStop(20s), 3);
}

TEST(WindowWatch, AWindowSeenOnceIsNeverForgotten) {
    Desk desk;
    desk.windows = 1;
    (void)desk.checksUntilStop(2s);
    desk.windows = 0;
    desk.state.pageAlive("tab");
    EXPECT_EQ(desk.checksUntilStop(28s), 0);
    // Long after, with heartbeats gone, the window's absence still counts.
    desk.now += 3600s;
    EXPECT_EQ(desk.checksUntilStop(20s), 3);
}

TEST(WindowWatch, WithoutAWindowListACheckedInPageStandsForTheWindow) {
    Desk desk;
    desk.windows = std::nullopt;
    EXPECT_EQ(desk.checksUntilStop(600s), 0) << "no page yet: the server waits";
    desk.state.pageAlive("page");
    EXPECT_TRUE(desk.state.busy());
    EXPECT_EQ(desk.checksUntilStop(200s), 14 + 3);
}

TEST(WindowState, PageCheckedInOnlyByAnAcceptedHeartbeat) {
    Desk desk;
    desk.state.pageClosed("gone");
    desk.state.pageAlive("gone");
    EXPECT_FALSE(desk.state.pageCheckedIn());
    desk.state.pageAlive("new");
    EXPECT_TRUE(desk.state.pageCheckedIn());
    desk.state.pageClosed("new");
    EXPECT_TRUE(desk.state.pageCheckedIn()) << "never cleared";
}

}  // namespace
