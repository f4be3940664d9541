/*
 * Turns a rectangle given in a page's CSS pixels into screen pixels and copies it. A new grabber
 * opens one capture, lists the browser windows through it, picks one by client width and focus,
 * and takes the capture over together with the chosen window id. Each grab then asks for the
 * client area again, so a window that has moved is followed, and derives the content's origin
 * before copying. The arithmetic stands in free functions without state.
 */
#include "screenrec/grabber.h"

#include <cmath>

#include "window/presence.h"

namespace screenrec {

namespace {

constexpr double kWidthSlack = 40;  // how far a window's width may be off the page's
constexpr double kFocusBonus = 20;  // how much the focused window is favoured
// In device pixels, tested after scaling and evening.
constexpr long kMinimumSide = 8;
constexpr long kRenderHostSlack = 4;  // how far the render host's size may be off the page's

// Zero, negative and NaN ratios count as 1, since none of them compares greater than 0.
double scaleOf(double dpr) {
    return dpr > 0 ? dpr : 1;
}

class WindowGrabber : public ScreenGrabber {
  public:
    WindowGrabber(std::unique_ptr<platform::ScreenCapture> capture, platform::WindowId window,
                  ScreenRecRequest req)
        : capture_(std::move(capture)), window_(window), req_(std::move(req)) {
        // Normalised once here, with the same rule that newScreenGrabber applies when it chooses
        // the window.
        req_.dpr = scaleOf(req_.dpr);
    }

    Result<Picture> Grab() override {
        if (!capture_) return makeError(kWindowNotFound);
        const auto client = capture_->clientArea(window_);
        if (!client) return makeError(kWindowNotFound);
        const Point origin =
            contentOrigin(*client, devicePixels(req_.innerW, req_.dpr), devicePixels(req_.innerH, req_.dpr),
                          capture_->renderHostArea(window_));
        const long sx = origin.x + devicePixels(req_.x, req_.dpr);
        const long sy = origin.y + devicePixels(req_.y, req_.dpr);
        const long bw = evenDevicePixels(req_.w, req_.dpr);
        const long bh = evenDevicePixels(req_.h, req_.dpr);
        // A rectangle can pass the request's own limit and still fail here: 8 CSS pixels at a
        // ratio of 0.5 are 4 device pixels.
        if (bw < kMinimumSide || bh < kMinimumSide) return makeError(kWindowNotFound);
        Picture picture;
        if (!capture_->copy(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(bw),
                            static_cast<int>(bh), picture))
            return makeError(kWindowNotFound);
        return picture;
    }

    void Close() override {
        // The empty pointer left behind makes a second Close do nothing and a later Grab fail.
        if (capture_) capture_->close();
        capture_.reset();
    }

  private:
    std::unique_ptr<platform::ScreenCapture> capture_;
    platform::WindowId window_;
    ScreenRecRequest req_;
};

}  // namespace

long devicePixels(double cssPixels, double scale) {
    return std::lround(cssPixels * scale);
}

long evenDevicePixels(double cssPixels, double scale) {
    // For example 101 at scale 1 gives 100, and 101 at 1.5 is 151.5, rounded to 152 and kept.
    return devicePixels(cssPixels, scale) & ~1L;
}

std::optional<platform::WindowId> chooseWindow(const std::vector<Candidate>& candidates,
                                               std::optional<platform::WindowId> focused, double innerW,
                                               double scale) {
    std::optional<platform::WindowId> best;
    double bestScore = 0;
    for (const auto& c : candidates) {
        // With innerW 1280 at scale 1.5 the target is 1920: a focused window of 1950 scores 30 -
        // 20 = 10 and beats an unfocused one of 1905, which scores 15.
        double score = std::fabs(static_cast<double>(c.clientWidth) - innerW * scale);
        // Tested before the bonus, so focus cannot bring in a window that is 50 off.
        if (score > kWidthSlack) continue;
        if (focused && *focused == c.id) score -= kFocusBonus;
        // The first match needs its own test, because scores may be negative and bestScore starts
        // at 0.
        if (!best || score < bestScore) {
            best = c.id;
            bestScore = score;
        }
    }
    return best;
}

Point contentOrigin(const platform::ClientArea& client, long cw, long ch,
                    const std::optional<platform::ClientArea>& renderHost) {
    if (renderHost && std::labs(renderHost->width - cw) <= kRenderHostSlack &&
        std::labs(renderHost->height - ch) <= kRenderHostSlack)
        return {renderHost->x, renderHost->y};
    // A 1940 × 1100 client area at (100, 50) with content of 1920 × 1000 gives x = 10 + 100 = 110
    // and y = 1100 + 50 - 1000 = 150.
    return {(client.width - cw) / 2 + client.x, client.height + client.y - ch};
}

bool screenGrabberExists() {
    return platform::screenCaptureExists();
}

Result<std::unique_ptr<ScreenGrabber>> newScreenGrabber(const ScreenRecRequest& req) {
    auto capture = platform::ScreenCapture::open();
    if (!capture) return makeError(kWindowNotFound);
    const auto focused = (*capture)->activeWindow();
    const auto windows = window::browserWindows(
        [&](std::string_view title) { return title == req.title || window::isSkeinfoldTitle(title); });
    if (!windows) return makeError(kWindowNotFound);
    std::vector<Candidate> candidates;
    // Windows that report no client area are left out of the choice.
    for (platform::WindowId id : *windows)
        if (auto client = (*capture)->clientArea(id)) candidates.push_back({id, client->width});
    const auto chosen = chooseWindow(candidates, focused, req.innerW, scaleOf(req.dpr));
    if (!chosen) return makeError(kWindowNotFound);
    return std::make_unique<WindowGrabber>(std::move(*capture), *chosen, req);
}

}  // namespace screenrec
