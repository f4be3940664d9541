// The recording's API and capture loop, driven by a grabber that makes up its pictures.
#include "screenrec/recording.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <boost/json.hpp>
#include <fstream>
#include <thread>

#include "../core/temp_dir.h"
#include "fakes.h"
#include "screenrec/handler.h"

namespace screenrec {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeGrabber;
using testing::FakeResponse;
using testing::FakeScreen;

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Holds the encoders before their pictures until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void pass() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void set(bool o) {
        std::lock_guard lock(m);
        open = o;
        cv.notify_all();
    }
};

class Recording : public ::testing::Test {
  protected:
    ScreenRecording::Options options(bool exists = true) {
        return {.newGrabber =
                    [screen = screen_](const ScreenRecRequest&) -> Result<std::unique_ptr<ScreenGrabber>> {
                    return std::make_unique<FakeGrabber>(screen);
                },
                .grabberExists = exists,
                .tick = 5ms,
                .tempRoot = temp_.path(),
                .beforeEncode = [gate = gate_] { gate->pass(); }};
    }
    FakeResponse call(std::string method, std::string verb, std::string body = "",
                      std::string peer = "127.0.0.1:5000") {
        auto req = testing::makeRequest(std::move(method), "/api/screenrec/" + verb, std::move(body),
                                        std::move(peer));
        FakeResponse res;
        handleRecording(rec_, *req, res);
        return res;
    }
    FakeResponse start() { return call("POST", "start", R"({"title":"Skeinfold","w":40,"h":24})"); }
    boost::json::object json(const FakeResponse& res) { return boost::json::parse(res.body()).as_object(); }
    std::int64_t pictures() { return json(call("GET", "index")).at("frames").is_null() ? 0 : count(); }
    std::int64_t count() {
        return static_cast<std::int64_t>(json(call("GET", "index")).at("frames").as_array().size());
    }

    TempDir temp_;
    std::shared_ptr<FakeScreen> screen_ = std::make_shared<FakeScreen>();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    ScreenRecording rec_{options()};
};

TEST(PictureKey, SamplesEvery61stByteAndMixesInTheSize) {
    Picture p{2, 16, std::vector<std::uint8_t>(128, 9)};
    const auto base = pictureKey(p);
    auto changed = [&](std::size_t at) {
        Picture q = p;
        q.rgba[at] ^= 0xFF;
        return pictureKey(q) != base;
    };
    EXPECT_TRUE(changed(0));
    EXPECT_TRUE(changed(61));
    EXPECT_TRUE(changed(122));
    EXPECT_FALSE(changed(60));
    EXPECT_FALSE(changed(127));
    EXPECT_NE(pictureKey(Picture{16, 2, p.rgba}), base);  // same bytes, other shape

    // The hash itself: one sampled byte 0x01 into the 64-bit FNV-1a offset basis.
    const Picture one{1, 1, {1, 2, 3, 255}};
    const std::uint64_t fnv = (14695981039346656037ull ^ 1) * 1099511628211ull;
    EXPECT_EQ(pictureKey(one), (1ull << 32) ^ fnv ^ 1);
}

TEST(PictureFileName, SixDigitsThenMore) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "000000.jpg"},
                                                          {42, "000042.jpg"},
                                                          {999999, "999999.jpg"},
                                                          {1000000, "1000000.jpg"},
                                                          {12345678, "12345678.jpg"}};
    for (auto [i, name] : cases) EXPECT_EQ(pictureFileName(i), name) << i;
}

TEST(Elapsed, PausedTimeIsLeftOut) {
    const Clock::time_point t0{};
    struct Case {
        const char* what;
        Clock::duration now;
        bool paused;
        Clock::duration pausedAt, pausedTotal;
        std::int64_t want;
    } cases[] = {
        {"running", 20s, false, {}, {}, 20000},
        {"after a 5 s pause", 20s, false, {}, 5s, 15000},
        {"paused: time stops at the pause", 20s, true, 12s, {}, 12000},
        {"paused again after a pause", 20s, true, 12s, 3s, 9000},
        {"truncated", 1999999us, false, {}, {}, 1999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedMs(t0, t0 + c.now, c.paused, t0 + c.pausedAt, c.pausedTotal), c.want) << c.what;
}

TEST(Grabber, SizesRoundHalvesAwayThenEven) {
    EXPECT_EQ(evenDevicePixels(101, 1.5), 152);  // 151.5 → 152
    EXPECT_EQ(evenDevicePixels(67, 1.5), 100);   // 100.5 → 101 → 100
    EXPECT_EQ(devicePixels(67, 1.5), 101);
    EXPECT_EQ(evenDevicePixels(9, 1), 8);
}

TEST(Grabber, ChoosesTheClosestWidthFavouringTheFocusedWindow) {
    using W = std::optional<platform::WindowId>;
    struct Case {
        const char* what;
        std::vector<Candidate> candidates;
        W focused;
        double innerW, scale;
        W want;
    } cases[] = {
        {"closest wins", {{1, 1230}, {2, 1205}}, std::nullopt, 1200, 1, 2},
        {"more than 40 off is skipped", {{1, 1241}}, std::nullopt, 1200, 1, std::nullopt},
        {"exactly 40 off counts", {{1, 1240}}, std::nullopt, 1200, 1, 1},
        {"focused wins when within 20", {{1, 1200}, {2, 1215}}, 2, 1200, 1, 2},
        {"the other wins when more than 20 closer", {{1, 1200}, {2, 1221}}, 2, 1200, 1, 1},
        {"equal scores keep the earlier", {{1, 1210}, {2, 1190}}, std::nullopt, 1200, 1, 1},
        {"width in device pixels", {{1, 1200}, {2, 2400}}, std::nullopt, 1200, 2, 2},
        {"none", {}, 1, 1200, 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseWindow(c.candidates, c.focused, c.innerW, c.scale), c.want) << c.what;
}

TEST(Grabber, ContentIsCentredAndFlushWithTheBottom) {
    // A 1400 × 900 client area at (100, 50); the page's 1380 × 820 content sits below the
    // browser's own bar.
    const Point p = contentOrigin({100, 50, 1400, 900}, 1380, 820);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 130);
    EXPECT_EQ(contentOrigin({0, 0, 101, 10}, 100, 10).x, 0);  // truncated halves
}

TEST(Grabber, RenderHostOfThePagesSizeGivesTheContent) {
    // The same client area, with a render-host child at (300, 200) of various sizes: within
    // 4 pixels of the page's 1380 × 820 it is the content, else the client-area rule holds.
    const platform::ClientArea client{100, 50, 1400, 900};
    struct Case {
        const char* what;
        int width, height;
        long x, y;
    } cases[] = {
        {"exact", 1380, 820, 300, 200},
        {"4 off each way", 1384, 816, 300, 200},
        {"5 off in width", 1385, 820, 110, 130},
        {"5 off in height", 1380, 815, 110, 130},
    };
    for (const auto& c : cases) {
        const Point p = contentOrigin(client, 1380, 820, platform::ClientArea{300, 200, c.width, c.height});
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

TEST_F(Recording, AnswersAndRefusals) {
    EXPECT_EQ(call("GET", "available").body(), "{\"ok\":true}\n");
    auto refused = call("GET", "index", "", "192.168.1.5:4000");
    EXPECT_EQ(refused.status(), 403);
    EXPECT_EQ(refused.body(), "{\"error\":\"screen recording only works on this computer\"}\n");
    auto unknown = call("GET", "frames");
    EXPECT_EQ(unknown.status(), 404);
    EXPECT_EQ(unknown.body(), "404 page not found\n");

    auto index = call("GET", "index");
    EXPECT_EQ(index.body(), "{\"frames\":null,\"h\":0,\"running\":false,\"w\":0}\n");
    EXPECT_EQ(index.header("Cache-Control"), "no-store");
    EXPECT_EQ(index.header("Content-Type"), "application/json");

    struct Case {
        const char* method;
        const char* body;
    } bad[] = {{"POST", "not json"},
               {"POST", R"({"w":7.5,"h":40})"},
               {"POST", R"({"w":40})"},
               {"POST", R"({"w":"40","h":40})"},
               {"POST", R"([1])"}};
    for (const auto& c : bad) {
        auto res = call(c.method, "start", c.body);
        EXPECT_EQ(res.status(), 400) << c.body;
        EXPECT_EQ(res.body(), "{\"error\":\"bad request\"}\n") << c.body;
    }
    EXPECT_EQ(call("POST", "stop").status(), 409);
    EXPECT_EQ(call("POST", "stop").body(), "{\"error\":\"not recording\"}\n");
    EXPECT_EQ(screen_->grabs, 0);
}

TEST_F(Recording, OnlyPostChangesTheRecording) {
    ASSERT_EQ(start().status(), 200);
    for (const char* verb : {"start", "pause", "resume", "stop", "discard"}) {
        for (const char* method : {"GET", "HEAD", "PUT"}) {
            auto res = call(method, verb, R"({"w":40,"h":40})");
            EXPECT_EQ(res.status(), 405) << method << " " << verb;
            EXPECT_EQ(res.header("Allow"), "POST") << method << " " << verb;
        }
    }
    EXPECT_TRUE(json(call("GET", "index")).at("running").as_bool());  // still recording
    EXPECT_EQ(call("POST", "stop").status(), 200);
}

TEST(RecordingWithoutDisplay, IsUnavailableAndStartsNothing) {
    TempDir temp;
    ScreenRecording::Options options;
    options.tempRoot = temp.path();
    ScreenRecording rec(options);
    auto call = [&](std::string method, std::string verb, std::string body) {
        auto req = testing::makeRequest(std::move(method), "/api/screenrec/" + verb, std::move(body));
        FakeResponse res;
        handleRecording(rec, *req, res);
        return res;
    };
    EXPECT_EQ(call("GET", "available", "").body(), "{\"ok\":false}\n");
    EXPECT_EQ(call("POST", "start", "{}").status(), 400);  // the body is checked first
    auto res = call("POST", "start", R"({"w":8,"h":8})");
    EXPECT_EQ(res.status(), 501);
    EXPECT_EQ(res.body(), "{\"error\":\"screen recording needs a desktop with a display\"}\n");
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(Recording, RecordsStopsAndServesThePictures) {
    ASSERT_EQ(start().body(), "{\"ok\":true}\n");
    const fs::path folder = rec_.folder();
    EXPECT_TRUE(folder.filename().string().starts_with("skeinfold-screen-")) << folder;
    EXPECT_EQ(folder.parent_path(), temp_.path());

    auto again = start();
    EXPECT_EQ(again.status(), 409);
    EXPECT_EQ(again.body(), "{\"error\":\"already recording\"}\n");
    EXPECT_EQ(screen_->closed, 1);  // the second grabber was closed at once
    EXPECT_EQ(rec_.folder(), folder);

    ASSERT_TRUE(waitUntil([&] { return pictures() >= 3; }));
    EXPECT_TRUE(json(call("GET", "index")).at("running").as_bool());
    EXPECT_EQ(call("POST", "discard").body(), "{\"ok\":true}\n");  // running: nothing happens
    EXPECT_TRUE(fs::exists(folder));

    auto stopped = call("POST", "stop");
    ASSERT_EQ(stopped.status(), 200) << stopped.body();
    const auto answer = json(stopped);
    const auto frames = answer.at("frames").as_int64();
    EXPECT_GE(frames, 3);
    EXPECT_EQ(answer.at("w").as_int64(), 40);
    EXPECT_EQ(answer.at("h").as_int64(), 24);
    EXPECT_TRUE(answer.at("ok").as_bool());
    EXPECT_GE(answer.at("duration").as_int64(), 0);
    EXPECT_EQ(screen_->closed, 2);
    EXPECT_EQ(call("POST", "stop").status(), 409);  // stop twice

    // Every listed picture is on disk once stop has answered, time stamps in order.
    const auto index = json(call("GET", "index"));
    EXPECT_FALSE(index.at("running").as_bool());
    const auto& stamps = index.at("frames").as_array();
    ASSERT_EQ(static_cast<std::int64_t>(stamps.size()), frames);
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_LE(stamps[i - 1].as_int64(), stamps[i].as_int64());
    for (std::int64_t i = 0; i < frames; ++i) {
        std::ifstream in(folder / pictureFileName(i), std::ios::binary);
        const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        EXPECT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                      &w, &h, &sub, &space),
                  0)
            << i;
        tjDestroy(tj);
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 24);
    }

    auto first = call("GET", "frame?i=0");
    EXPECT_EQ(first.status(), 200);
    EXPECT_EQ(first.sentFile(), folder / "000000.jpg");
    EXPECT_EQ(first.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(first.header("Cache-Control"), "no-store");
    for (std::string i : {std::to_string(frames), std::string("-1"), std::string("abc"), std::string(""),
                          std::string("1x")}) {
        auto missing = call("GET", "frame?i=" + i);
        EXPECT_EQ(missing.status(), 404) << i;
        EXPECT_EQ(missing.body(), "no such picture\n") << i;
    }

    EXPECT_EQ(call("POST", "discard").body(), "{\"ok\":true}\n");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(call("GET", "index").body(), "{\"frames\":null,\"h\":0,\"running\":false,\"w\":0}\n");
    EXPECT_EQ(call("GET", "frame?i=0").status(), 404);
}

TEST_F(Recording, UnchangedPicturesAreStoredOnce) {
    screen_->changing = false;
    ASSERT_EQ(start().status(), 200);
    ASSERT_TRUE(waitUntil([&] { return screen_->grabs >= 20; }));
    EXPECT_EQ(pictures(), 1);
    screen_->changing = true;  // the next change gets its own picture
    ASSERT_TRUE(waitUntil([&] { return pictures() >= 2; }));
    EXPECT_EQ(call("POST", "stop").status(), 200);
}

TEST_F(Recording, AFullQueueDropsPicturesAndKeepsNumbersDense) {
    gate_->set(false);  // the encoders hold their first pictures
    ASSERT_EQ(start().status(), 200);
    ASSERT_TRUE(waitUntil([&] { return screen_->grabs >= 30; }));
    const auto taken = pictures();
    EXPECT_LE(taken, 8);  // six queued, one in each encoder
    EXPECT_GE(taken, 6);
    gate_->set(true);
    auto stopped = call("POST", "stop");
    ASSERT_EQ(stopped.status(), 200);
    const auto frames = json(stopped).at("frames").as_int64();
    EXPECT_LT(frames, screen_->grabs.load());
    for (std::int64_t i = 0; i < frames; ++i)
        EXPECT_TRUE(fs::exists(temp_.path() / rec_.folder().filename() / pictureFileName(i))) << i;
}

TEST_F(Recording, FailedGrabsAndPausesRecordNothing) {
    screen_->failing = true;
    ASSERT_EQ(start().status(), 200);
    ASSERT_TRUE(waitUntil([&] { return screen_->grabs >= 10; }));
    EXPECT_EQ(pictures(), 0);
    screen_->failing = false;  // the window is back
    ASSERT_TRUE(waitUntil([&] { return pictures() >= 1; }));

    EXPECT_EQ(call("POST", "pause").body(), "{\"ok\":true}\n");
    EXPECT_EQ(call("POST", "pause").body(), "{\"ok\":true}\n");  // already paused
    // A grab already under way when the pause came may still finish; nothing after it.
    const int grabs = screen_->grabs;
    const auto before = pictures();
    std::this_thread::sleep_for(100ms);  // twenty ticks
    EXPECT_LE(screen_->grabs, grabs + 1);
    EXPECT_LE(pictures(), before + 1);
    // Stopped while paused: the duration ends at the pause, after every time stamp.
    auto stopped = json(call("POST", "stop"));
    const auto stamps = json(call("GET", "index")).at("frames").as_array();
    EXPECT_LE(stamps.back().as_int64(), stopped.at("duration").as_int64());
    EXPECT_EQ(call("POST", "resume").body(), "{\"ok\":true}\n");  // nothing to resume
}

TEST_F(Recording, StartingAgainReplacesTheOldPictures) {
    ASSERT_EQ(start().status(), 200);
    ASSERT_TRUE(waitUntil([&] { return pictures() >= 2; }));
    ASSERT_EQ(call("POST", "stop").status(), 200);
    const fs::path first = rec_.folder();
    ASSERT_EQ(start().status(), 200);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_NE(rec_.folder(), first);
    ASSERT_EQ(call("POST", "stop").status(), 200);
}

TEST_F(Recording, CleanupEndsTheRecordingAndRemovesTheFolder) {
    ASSERT_EQ(start().status(), 200);
    ASSERT_TRUE(waitUntil([&] { return pictures() >= 2; }));
    const fs::path folder = rec_.folder();
    rec_.cleanup();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(screen_->closed, 1);
    EXPECT_EQ(call("GET", "index").body(), "{\"frames\":null,\"h\":0,\"running\":false,\"w\":0}\n");
    EXPECT_EQ(call("POST", "stop").status(), 409);
}

}  // namespace
}  // namespace screenrec
