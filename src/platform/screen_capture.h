// Copying pixels from the screen: a window's place on the desktop and a rectangle of the
// screen with the mouse cursor drawn in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/desktop.h"

namespace platform {

// A picture as rows of RGBA bytes, top row first, alpha always 255.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Where a top-level window's client area lies on the screen, in screen pixels.
struct ClientArea {
    int x = 0;  // the client area's top-left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// Makes every screen and window coordinate this process handles a physical pixel, on
// screens of any scale. Called once at start, before any window is looked at.
void useScreenPixels();

// True when this desktop's screen can be copied (an X display to talk to).
bool screenCaptureExists();

// A connection to the screen for one recording. Made on one thread and then used by one
// thread at a time; keeps its copy buffer while the copied size stays the same.
class ScreenCapture {
  public:
    // Fails when there is no display to copy from.
    static Result<std::unique_ptr<ScreenCapture>> open();
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // The window that has the keyboard focus, as the window manager announces it.
    std::optional<WindowId> activeWindow();
    // The window's client area; nothing when the window is gone or minimised.
    std::optional<ClientArea> clientArea(WindowId window);
    // Where the window's render-host child lies on the screen: the browser draws the page
    // into a child window of its own on some systems. Nothing when the window has none.
    std::optional<ClientArea> renderHostArea(WindowId window);
    // Copies width × height pixels from the screen at (x, y) into `out`, with the mouse
    // cursor drawn in. Parts outside the screen are black.
    Status copy(int x, int y, int width, int height, RgbaPicture& out);
    // Frees the copy buffer and the connection; later calls fail.
    void close();

  private:
    ScreenCapture();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
