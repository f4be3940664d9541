// The Windows side of platform/screen_capture.h: GDI copies from the screen.
#include "platform/screen_capture.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

// WindowId carries the handle's bits as an integer; activeWindow makes the opposite conversion.
HWND asWindow(WindowId id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

}  // namespace

// Without DPI awareness Windows hands a process scaled coordinates: at 150%, a screen 1920 pixels
// wide reports 1280. Call it before anything that depends on window or screen sizes.
void useScreenPixels() {
    // Looked up at run time: older systems lack the per-monitor call (or both).
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using SetAware = BOOL(WINAPI*)();
    // Only success returns here; a refused call falls through to the older system-wide setting.
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
        if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    if (auto set = reinterpret_cast<SetAware>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDPIAware"))))
        set();
}

bool screenCaptureExists() {
    return true;
}

// The GDI objects are kept between copies. The bits belong to the bitmap and die with it; old is
// the memory context's original bitmap, needed back before ours can be deleted.
struct ScreenCapture::State {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    bool closed = false;

    // A bitmap must not be deleted while it is selected into a context, so the original goes back
    // first. Width and height keep their old values, which is why ensureBitmap also tests the
    // bitmap itself.
    void freeBitmap() {
        if (!bitmap) return;
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        bitmap = nullptr;
        bits = nullptr;
    }

    // A top-down 32-bit bitmap of the size, selected into the memory context; kept while
    // the size stays the same.
    bool ensureBitmap(int w, int h) {
        if (memory && bitmap && w == width && h == height) return true;
        freeBitmap();
        if (!memory) memory = ::CreateCompatibleDC(nullptr);
        if (!memory) return false;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height puts the top row first in memory; a positive one would turn the
        // picture upside down.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row is exactly width * 4 bytes with no padding, so copy can walk the pixels
        // as one run.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        if (!bitmap || !pixels) {
            if (bitmap) ::DeleteObject(bitmap);
            bitmap = nullptr;
            return false;
        }
        old = ::SelectObject(memory, bitmap);
        bits = static_cast<std::uint8_t*>(pixels);
        width = w;
        height = h;
        return true;
    }

    // The mouse cursor, drawn where it is on the screen relative to the copied rectangle.
    void drawCursor(int sx, int sy) {
        CURSORINFO cursor{};
        cursor.cbSize = sizeof cursor;
        // A hidden cursor leaves the picture as it is.
        if (!::GetCursorInfo(&cursor) || !(cursor.flags & CURSOR_SHOWING) || !cursor.hCursor) return;
        ICONINFO icon{};
        int hotX = 0, hotY = 0;
        if (::GetIconInfo(cursor.hCursor, &icon)) {
            // The reported position is that of the hotspot, not of the image's corner. With the
            // cursor at (500, 300), hotspot (4, 2) and a rectangle starting at (100, 50), the
            // image is drawn at (396, 248).
            hotX = static_cast<int>(icon.xHotspot);
            hotY = static_cast<int>(icon.yHotspot);
            // GetIconInfo creates these bitmaps for the caller; undeleted, they would leak on each
            // copy.
            if (icon.hbmMask) ::DeleteObject(icon.hbmMask);
            if (icon.hbmColor) ::DeleteObject(icon.hbmColor);
        }
        ::DrawIconEx(memory, cursor.ptScreenPos.x - hotX - sx, cursor.ptScreenPos.y - hotY - sy,
                     cursor.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
    }
};

ScreenCapture::ScreenCapture() : state_(std::make_unique<State>()) {}

ScreenCapture::~ScreenCapture() {
    close();
}

// No GDI object is made here; the first copy creates them, so their failures are reported there.
Result<std::unique_ptr<ScreenCapture>> ScreenCapture::open() {
    return std::unique_ptr<ScreenCapture>(new ScreenCapture());
}

std::optional<WindowId> ScreenCapture::activeWindow() {
    const HWND window = ::GetForegroundWindow();
    if (!window) return std::nullopt;
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

std::optional<ClientArea> ScreenCapture::clientArea(WindowId id) {
    const HWND window = asWindow(id);
    // A minimised window has no useful area on the screen, so it counts as having none.
    if (!::IsWindow(window) || ::IsIconic(window)) return std::nullopt;
    RECT client{};
    POINT origin{0, 0};
    // GetClientRect measures from the client area's own corner, so the position on the screen has
    // to come from ClientToScreen.
    if (!::GetClientRect(window, &client) || !::ClientToScreen(window, &origin)) return std::nullopt;
    return ClientArea{origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

// Searches direct children only. GetWindowRect already answers in screen coordinates, so nothing
// needs converting.
std::optional<ClientArea> ScreenCapture::renderHostArea(WindowId id) {
    const HWND host = ::FindWindowExW(asWindow(id), nullptr, L"Chrome_RenderWidgetHostHWND", nullptr);
    RECT area{};
    if (!host || !::GetWindowRect(host, &area)) return std::nullopt;
    return ClientArea{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// The output is written only after every step that returns an error, so a reported failure leaves
// the caller's picture unchanged.
Status ScreenCapture::copy(int x, int y, int width, int height, RgbaPicture& out) {
    if (state_->closed) return makeError("the screen capture is closed");
    if (width <= 0 || height <= 0) return makeError("nothing to copy");
    if (!state_->ensureBitmap(width, height)) return makeError("couldn't make a bitmap");
    const HDC screen = ::GetDC(nullptr);
    if (!screen) return makeError("couldn't reach the screen");
    // CAPTUREBLT includes layered windows.
    const BOOL copied = ::BitBlt(state_->memory, 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT);
    ::ReleaseDC(nullptr, screen);
    // Checked after the release, so that a failed copy gives the screen context back too.
    if (!copied) return makeError("couldn't copy the screen");
    // The cursor goes on after the blit, which would otherwise paint over it. GDI may batch
    // drawing, so the flush has to come before the bits are read directly.
    state_->drawCursor(x, y);
    ::GdiFlush();
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const std::uint8_t* from = state_->bits;
    std::uint8_t* to = out.rgba.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i < n;
         ++i) {
        // GDI stores blue, green, red and an unused byte: 10 20 30 0 becomes 30 20 10 255. Alpha
        // is set because the fourth byte carries no opacity here.
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = 255;
        from += 4;
        to += 4;
    }
    return {};
}

// May run again, as from the destructor after an explicit close: the handles are null by then. The
// bitmap goes first, since freeing it still needs the memory context.
void ScreenCapture::close() {
    if (!state_) return;
    state_->freeBitmap();
    if (state_->memory) ::DeleteDC(state_->memory);
    state_->memory = nullptr;
    state_->closed = true;
}

}  // namespace platform
