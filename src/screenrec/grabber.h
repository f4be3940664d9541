// The window grabber: finds the application's browser window on the desktop and copies a
// rectangle of the page's content from the screen, the mouse cursor drawn in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop.h"
#include "platform/screen_capture.h"

namespace screenrec {

using Picture = platform::RgbaPicture;

// What the page asks to record (the body of `start`): the rectangle in CSS pixels of the
// page's viewport, the device-pixel ratio and the viewport's size.
struct ScreenRecRequest {
    std::string title;
    double x = 0, y = 0, w = 0, h = 0;
    double dpr = 0;
    double innerW = 0, innerH = 0;
};

// Every failure to find or copy the window reads the same to the page.
inline constexpr const char* kWindowNotFound = "couldn't find the Skeinfold window on screen";

class ScreenGrabber {
  public:
    virtual ~ScreenGrabber() = default;
    // One picture of the rectangle, or why there is none this time.
    virtual Result<Picture> Grab() = 0;
    // Frees everything the grabber holds; it is not used afterwards.
    virtual void Close() = 0;
};

using GrabberFactory = std::function<Result<std::unique_ptr<ScreenGrabber>>(const ScreenRecRequest&)>;

// True when this desktop has windows whose pixels can be copied.
bool screenGrabberExists();
// Chooses the application's window for the request and makes a grabber for it.
Result<std::unique_ptr<ScreenGrabber>> newScreenGrabber(const ScreenRecRequest& req);

// The pieces of the grabber's arithmetic, exposed for their tests.

// A length in CSS pixels as device pixels: times the scale, halves rounded away from zero.
long devicePixels(double cssPixels, double scale);
// The same, made even by clearing the lowest bit (the encoders want even sizes).
long evenDevicePixels(double cssPixels, double scale);

struct Candidate {
    platform::WindowId id = 0;
    int clientWidth = 0;
};
// The window whose client width lies closest to the viewport's width in device pixels (at
// most 40 off), the focused window favoured by 20; the earlier one on equal scores.
std::optional<platform::WindowId> chooseWindow(const std::vector<Candidate>& candidates,
                                               std::optional<platform::WindowId> focused, double innerW,
                                               double scale);

struct Point {
    long x = 0, y = 0;
};
// Where the page's content of cw × ch pixels starts on the screen: at the browser's
// render-host child when it has that size (4 pixels either way); otherwise the browser draws
// its own bars above the content, which is then horizontally centred in the client area and
// flush with its bottom.
Point contentOrigin(const platform::ClientArea& client, long cw, long ch,
                    const std::optional<platform::ClientArea>& renderHost = std::nullopt);

}  // namespace screenrec
