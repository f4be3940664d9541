#include "import/background_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using onenote_import::BackgroundWriter;

TEST(BackgroundWriter, RunsTheJobsInOrderOffTheQueuingThread) {
    std::vector<int> done;
    std::atomic<bool> elsewhere = true;
    const auto queuing = std::this_thread::get_id();
    BackgroundWriter writer(1);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(writer.add([&, i]() -> Status {
            done.push_back(i);
            if (std::this_thread::get_id() == queuing) elsewhere = false;
            return {};
        }));
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(done.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(done[i], i);
    EXPECT_TRUE(elsewhere);
}

TEST(BackgroundWriter, AtMostDepthJobsWaitAndEachLetsGoOfWhatItHeld) {
    // Every job holds a token until it has run; no more than the running job, the waiting
    // one and the one being queued are ever alive.
    std::atomic<int> alive = 0, most = 0;
    struct Token {
        std::atomic<int>& alive;
        explicit Token(std::atomic<int>& a, std::atomic<int>& most) : alive(a) {
            const int now = ++alive;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
        }
        ~Token() { --alive; }
    };
    BackgroundWriter writer(1);
    for (int i = 0; i < 200; ++i) {
        auto token = std::make_shared<Token>(alive, most);
        ASSERT_TRUE(writer.add([token]() -> Status { return {}; }));
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(alive, 0);
    EXPECT_LE(most, 3);
}

TEST(BackgroundWriter, TheFirstErrorStopsTheWritingAndIsTheAnswer) {
    std::atomic<int> ran = 0;
    BackgroundWriter writer(1);
    Status added;
    for (int i = 0; i < 100 && added; ++i)
        added = writer.add([&, i]() -> Status {
            ++ran;
            if (i == 3) return makeError("could not write \"3\"");
            return {};
        });
    const Status finished = writer.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message, "could not write \"3\"");
    EXPECT_EQ(ran, 4);  // nothing after the failed job
    if (!added) {
        EXPECT_EQ(added.error().message, "could not write \"3\"");
    }
}

TEST(BackgroundWriter, AFaultIsThrownAgainOnTheQueuingThread) {
    BackgroundWriter writer(1);
    ASSERT_TRUE(writer.add([]() -> Status { throw std::runtime_error("out of room"); }));
    try {
        for (int i = 0; i < 3; ++i) (void)writer.add([]() -> Status { return {}; });
        (void)writer.finish();
        ADD_FAILURE() << "no fault";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "out of room");
    }
}

TEST(BackgroundWriter, LeavingEarlyDropsTheWaitingJobs) {
    // The running job waits until the waiting one is dropped (its capture let go of).
    std::promise<void> dropped;
    auto droppedNow = dropped.get_future();
    struct Signal {
        std::promise<void>& promise;
        ~Signal() { promise.set_value(); }
    };
    std::atomic<bool> firstRan = false, secondRan = false;
    {
        BackgroundWriter writer(1);
        ASSERT_TRUE(writer.add([&]() -> Status {
            droppedNow.wait_for(std::chrono::seconds(10));
            firstRan = true;
            return {};
        }));
        auto signal = std::make_shared<Signal>(dropped);
        ASSERT_TRUE(writer.add([&, signal]() -> Status {
            secondRan = true;
            return {};
        }));
    }                       // no finish: the owner gave up, as when the reading fails
    EXPECT_TRUE(firstRan);  // the running job ended before the writer was gone
    EXPECT_FALSE(secondRan);
}

}  // namespace
