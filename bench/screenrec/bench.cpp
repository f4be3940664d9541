// Records a 1280 × 800 page area of a window whose content changes on every tick, for 20
// seconds, with the real grabber, encoders and files, and prints where the time went beside
// the targets. Needs an X display (run.sh starts one).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "screenrec/fakes.h"
#include "screenrec/handler.h"
#include "screenrec/recording.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using screenrec::Clock;

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kBar = 80;  // the browser's own bar above the page

// A window that looks like the application's to the grabber (browser class, the program's
// title) and shows a detailed picture that scrolls by a few pixels every 16 ms.
class MovingWindow {
  public:
    MovingWindow() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        const int screen = DefaultScreen(d_);
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 40, 40, kWidth, kHeight + kBar, 0, 0,
                                 WhitePixel(d_, screen));
        std::string instance = "bench", cls = "Chromium";
        XClassHint hint{instance.data(), cls.data()};
        XSetClassHint(d_, w_, &hint);
        XStoreName(d_, w_, "Skeinfold");
        XMapWindow(d_, w_);
        gc_ = XCreateGC(d_, w_, 0, nullptr);
        // A page-like picture twice the height: soft gradients, strokes and "text" noise.
        pixmap_ = XCreatePixmap(d_, w_, kWidth, kHeight * 2, static_cast<unsigned>(DefaultDepth(d_, screen)));
        XImage* image = XCreateImage(
            d_, DefaultVisual(d_, screen), static_cast<unsigned>(DefaultDepth(d_, screen)), ZPixmap, 0,
            static_cast<char*>(std::malloc(std::size_t{kWidth} * kHeight * 8)), kWidth, kHeight * 2, 32, 0);
        std::mt19937 random(7);
        for (int y = 0; y < kHeight * 2; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned r = 200 + x * 55 / kWidth, g = 220 + y * 35 / (kHeight * 2), b = 240;
                if ((y % 24) > 6 && (y % 24) < 18 && (x % 300) < 260 && random() % 3 == 0) r = g = b = 30;
                if ((x + y) % 97 < 3) r = 40, g = 60, b = 200;
                XPutPixel(image, x, y, r << 16 | g << 8 | b);
            }
        XPutImage(d_, pixmap_, gc_, image, 0, 0, 0, 0, kWidth, kHeight * 2);
        XDestroyImage(image);
        XSync(d_, False);
        thread_ = std::thread([this] {
            for (int step = 0; !stop_; ++step) {
                XCopyArea(d_, pixmap_, w_, gc_, 0, (step * 3) % kHeight, kWidth, kHeight, 0, kBar);
                XFlush(d_);
                std::this_thread::sleep_for(16ms);
            }
        });
    }
    ~MovingWindow() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

  private:
    Display* d_;
    Window w_ = 0;
    GC gc_{};
    Pixmap pixmap_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

double ms(std::int64_t ns, std::int64_t n) {
    return n > 0 ? static_cast<double>(ns) / 1e6 / static_cast<double>(n) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    XInitThreads();
    MovingWindow window;
    if (!window.ok()) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    std::this_thread::sleep_for(1s);  // mapped and painted

    screenrec::CaptureStats stats;
    screenrec::ScreenRecording::Options options;
    options.newGrabber = screenrec::newScreenGrabber;
    options.grabberExists = screenrec::screenGrabberExists();
    options.stats = &stats;
    screenrec::ScreenRecording recording(options);
    auto call = [&](const char* method, const char* verb, std::string body = "") {
        auto req =
            screenrec::testing::makeRequest(method, std::string("/api/screenrec/") + verb, std::move(body));
        screenrec::testing::FakeResponse res;
        screenrec::handleRecording(recording, *req, res);
        return res;
    };
    auto started =
        call("POST", "start",
             R"({"title":"Skeinfold","x":0,"y":0,"w":1280,"h":800,"dpr":1,"innerW":1280,"innerH":800})");
    if (started.status() != 200) {
        std::fprintf(stderr, "start: %d %s", started.status(), started.body().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto stopped = call("POST", "stop");
    std::printf("stop: %s", stopped.body().c_str());

    const double duration = seconds;
    const auto stored = stats.encoded.load();
    std::printf("screen recording, %d x %d, %d s, a window that changes on every tick\n", kWidth, kHeight,
                seconds);
    std::printf("  %-34s %8.1f   target >= 14\n", "pictures stored per second", stored / duration);
    std::printf("  %-34s %8.2f   target <= 2\n", "grab ms per picture (mean)", ms(stats.grabNs, stats.grabs));
    std::printf("  %-34s %8.2f\n", "key ms per picture (mean)", ms(stats.keyNs, stats.grabs));
    std::printf("  %-34s %8.2f   target <= 25\n", "encode ms per picture (mean)", ms(stats.encodeNs, stored));
    std::printf("  %-34s %8lld\n", "pictures taken", static_cast<long long>(stats.grabs.load()));
    std::printf("  %-34s %8lld\n", "skipped as unchanged", static_cast<long long>(stats.unchanged.load()));
    std::printf("  %-34s %8lld   target 0\n", "dropped by the full queue",
                static_cast<long long>(stats.dropped.load()));
    return 0;
}
