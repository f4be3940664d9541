// Screen copies on X11: a display connection of the recording's own, the pixels through a
// shared-memory image (plain image requests where the server offers no shared memory), and
// the cursor from the fixes extension.
#include "platform/screen_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/process.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with names of the program's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#undef Status  // the program's own Status below

namespace platform {

namespace {

// Windows may vanish while being asked about; such errors are expected and the calls
// report them by their results.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}
int connectionLost(Display*) {
    return 0;
}
void markLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

}  // namespace

void useScreenPixels() {
    // X11 coordinates are always physical pixels.
}

bool screenCaptureExists() {
    return !environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty();
}

struct ScreenCapture::State {
    Display* display = nullptr;
    Window root = 0;
    bool lost = false;
    bool fixes = false;
    // The shared-memory image, kept while the copied size stays the same.
    bool shm = false;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};

    void freeImage() {
        if (!image) return;
        if (!lost) XShmDetach(display, &segment);
        XDestroyImage(image);  // frees the structure only: its data is the segment
        shmdt(segment.shmaddr);
        image = nullptr;
        segment = {};
    }

    bool ensureImage(int width, int height) {
        if (image && image->width == width && image->height == height) return true;
        freeImage();
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const int depth = DefaultDepth(display, DefaultScreen(display));
        image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image) return false;
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        const bool attached = segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment);
        XSync(display, False);
        // Marked for removal now: it goes once both sides have let go, even after a crash.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
            segment = {};
            return false;
        }
        return true;
    }
};

ScreenCapture::ScreenCapture() : state_(std::make_unique<State>()) {}

ScreenCapture::~ScreenCapture() {
    close();
}

Result<std::unique_ptr<ScreenCapture>> ScreenCapture::open() {
    if (!screenCaptureExists()) return makeError("no display to copy from");
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(connectionLost);
    std::unique_ptr<ScreenCapture> capture(new ScreenCapture());
    State& s = *capture->state_;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return makeError("no display to copy from");
    XSetIOErrorExitHandler(s.display, markLost, &s.lost);
    s.root = DefaultRootWindow(s.display);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    s.shm = XShmQueryVersion(s.display, &major, &minor, &pixmaps) != 0;
    int event = 0, error = 0;
    s.fixes = XFixesQueryExtension(s.display, &event, &error) != 0;
    return capture;
}

void ScreenCapture::close() {
    State& s = *state_;
    if (!s.display) return;
    s.freeImage();
    if (!s.lost) XCloseDisplay(s.display);
    s.display = nullptr;
}

std::optional<WindowId> ScreenCapture::activeWindow() {
    State& s = *state_;
    if (!s.display || s.lost) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<WindowId> active;
    if (XGetWindowProperty(s.display, s.root, XInternAtom(s.display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
        const unsigned long w = *reinterpret_cast<const unsigned long*>(data);
        if (w != 0) active = static_cast<WindowId>(w);
    }
    if (data) XFree(data);
    return active;
}

std::optional<ClientArea> ScreenCapture::clientArea(WindowId id) {
    State& s = *state_;
    if (!s.display || s.lost) return std::nullopt;
    const auto w = static_cast<Window>(id);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(s.display, w, &attributes)) return std::nullopt;
    // A minimised window is unmapped; so is one that is being closed.
    if (attributes.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(s.display, w, s.root, 0, 0, &x, &y, &child)) return std::nullopt;
    return ClientArea{x, y, attributes.width, attributes.height};
}

std::optional<ClientArea> ScreenCapture::renderHostArea(WindowId) {
    // The browser draws the page into its top-level window here.
    return std::nullopt;
}

namespace {

// Blue, green, red, unused (the server's little-endian 32-bit pixel) to red, green, blue,
// alpha 255: four pixels at a time in vector registers, the rest one by one.
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));

inline std::uint32_t swapRedBlue(std::uint32_t p) {
    return (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu) | 0xFF000000u;
}
inline Pixels4 swapRedBlue(Pixels4 p) {
    return (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu) | 0xFF000000u;
}

// One pass from the server's pixels to RGBA, into `out` at (left, top).
void toRgba(const XImage& image, int left, int top, RgbaPicture& out) {
    for (int row = 0; row < image.height; ++row) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(image.data) +
                          static_cast<std::size_t>(row) * static_cast<std::size_t>(image.bytes_per_line);
        std::uint8_t* dst =
            out.rgba.data() +
            (static_cast<std::size_t>(top + row) * out.width + static_cast<std::size_t>(left)) * 4;
        int col = 0;
        for (; col + 4 <= image.width; col += 4, src += 16, dst += 16) {
            Pixels4 p;
            std::memcpy(&p, src, 16);
            p = swapRedBlue(p);
            std::memcpy(dst, &p, 16);
        }
        for (; col < image.width; ++col, src += 4, dst += 4) {
            std::uint32_t p;
            std::memcpy(&p, src, 4);
            p = swapRedBlue(p);
            std::memcpy(dst, &p, 4);
        }
    }
}

// Draws the cursor, premultiplied ARGB, over the picture whose top-left corner is at
// (x, y) on the screen.
void drawCursor(Display* display, int x, int y, RgbaPicture& out) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return;
    const int left = cursor->x - cursor->xhot - x;
    const int top = cursor->y - cursor->yhot - y;
    for (int row = 0; row < cursor->height; ++row) {
        const int py = top + row;
        if (py < 0 || py >= out.height) continue;
        for (int col = 0; col < cursor->width; ++col) {
            const int px = left + col;
            if (px < 0 || px >= out.width) continue;
            const auto argb = static_cast<std::uint32_t>(cursor->pixels[row * cursor->width + col]);
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            std::uint8_t* dst = out.rgba.data() + (static_cast<std::size_t>(py) * out.width + px) * 4;
            const std::uint32_t keep = 255 - alpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t src = argb >> (16 - 8 * c) & 0xFF;
                dst[c] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, src + (dst[c] * keep + 127) / 255));
            }
        }
    }
    XFree(cursor);
}

}  // namespace

Status ScreenCapture::copy(int x, int y, int width, int height, RgbaPicture& out) {
    State& s = *state_;
    if (!s.display || s.lost) return makeError("the display is gone");
    if (width <= 0 || height <= 0) return makeError("nothing to copy");
    out.width = width;
    out.height = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;

    const int screenW = DisplayWidth(s.display, DefaultScreen(s.display));
    const int screenH = DisplayHeight(s.display, DefaultScreen(s.display));
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, screenW), bottom = std::min(y + height, screenH);
    const bool whole = left == x && top == y && right == x + width && bottom == y + height;
    out.rgba.resize(bytes);
    if (!whole) {  // black, opaque, where the screen ends
        std::fill(out.rgba.begin(), out.rgba.end(), 0);
        for (std::size_t i = 3; i < bytes; i += 4) out.rgba[i] = 255;
    }

    if (whole && s.shm && s.ensureImage(width, height)) {
        if (!XShmGetImage(s.display, s.root, s.image, x, y, AllPlanes))
            return makeError("the screen copy failed");
        if (s.image->bits_per_pixel != 32) return makeError("unsupported screen format");
        toRgba(*s.image, 0, 0, out);
    } else if (right > left && bottom > top) {
        XImage* image = XGetImage(s.display, s.root, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image) return makeError("the screen copy failed");
        const bool ok = image->bits_per_pixel == 32;
        if (ok) toRgba(*image, left - x, top - y, out);
        XDestroyImage(image);
        if (!ok) return makeError("unsupported screen format");
    }
    if (s.fixes) drawCursor(s.display, x, y, out);
    if (s.lost) return makeError("the display is gone");
    return {};
}

}  // namespace platform
