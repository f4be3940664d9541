// The window functions against windows of the test's own: a top-level window of the
// browser's class titled "Skeinfold" that paints four coloured quadrants, with a render-host
// child of two colours inside it. The enumeration must find it, the taskbar tagger tag it,
// and the screen copies and the grabber give back its pixels.
#include <windows.h>
// windows.h first: these need its types.
#include <gtest/gtest.h>
#include <objbase.h>
#include <propsys.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "platform/desktop.h"
#include "platform/screen_capture.h"
#include "screenrec/grabber.h"

namespace {

constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";
constexpr wchar_t kRenderHostClass[] = L"Chrome_RenderWidgetHostHWND";
constexpr wchar_t kOtherClass[] = L"SkeinTestOther";

// The window's client area, and where the render host lies in it.
constexpr int kClientW = 240, kClientH = 160;
constexpr RECT kHost{10, 40, 230, 150};

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kWhite = RGB(255, 255, 255), kYellow = RGB(255, 255, 0), kMagenta = RGB(255, 0, 255);

// What a window paints: its client area split into a grid of colours, row by row.
struct Pattern {
    int columns = 2, rows = 2;
    std::array<COLORREF, 4> colours{};
};
const Pattern kWindowPattern{2, 2, {kRed, kGreen, kBlue, kWhite}};
const Pattern kHostPattern{2, 1, {kYellow, kMagenta}};

LRESULT CALLBACK paintPattern(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return ::DefWindowProcW(window, message, wparam, lparam);
    const auto* pattern = reinterpret_cast<const Pattern*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    RECT client;
    ::GetClientRect(window, &client);
    for (int row = 0; pattern && row < pattern->rows; ++row)
        for (int column = 0; column < pattern->columns; ++column) {
            const RECT cell{client.right * column / pattern->columns, client.bottom * row / pattern->rows,
                            client.right * (column + 1) / pattern->columns,
                            client.bottom * (row + 1) / pattern->rows};
            const HBRUSH brush = ::CreateSolidBrush(pattern->colours[row * pattern->columns + column]);
            ::FillRect(dc, &cell, brush);
            ::DeleteObject(brush);
        }
    ::EndPaint(window, &paint);
    return 0;
}

void registerClass(const wchar_t* name) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = paintPattern;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    ::RegisterClassW(&windowClass);
}

// Handles the window messages waiting on this thread (painting above all).
void pump() {
    for (int round = 0; round < 3; ++round) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(20);
    }
}

HWND makeWindow(const wchar_t* className, const wchar_t* title, bool visible,
                const Pattern* pattern = nullptr) {
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, kClientW, kClientH};
    ::AdjustWindowRectEx(&frame, style, FALSE, 0);
    const HWND window =
        ::CreateWindowExW(0, className, title, style, 100, 100, frame.right - frame.left,
                          frame.bottom - frame.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pattern));
    if (visible) {
        ::ShowWindow(window, SW_SHOWNORMAL);
        ::UpdateWindow(window);
    }
    return window;
}

platform::WindowId idOf(HWND window) {
    return static_cast<platform::WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

std::array<std::uint8_t, 3> rgbOf(COLORREF colour) {
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

std::array<std::uint8_t, 3> pixelAt(const platform::RgbaPicture& picture, int x, int y) {
    const auto* p = picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return {p[0], p[1], p[2]};
}

struct Sample {
    int x, y;
    COLORREF colour;
};

void expectColours(const platform::RgbaPicture& picture, std::initializer_list<Sample> samples) {
    for (const auto& s : samples)
        EXPECT_EQ(pixelAt(picture, s.x, s.y), rgbOf(s.colour)) << "at (" << s.x << ", " << s.y << ")";
}

class WindowFunctions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registerClass(kBrowserClass);
        registerClass(kRenderHostClass);
        registerClass(kOtherClass);
        // The cursor away from the windows, so that it is not drawn over the pattern.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
        window_ = makeWindow(kBrowserClass, L"Skeinfold", true, &kWindowPattern);
        host_ = ::CreateWindowExW(0, kRenderHostClass, L"", WS_CHILD | WS_VISIBLE, kHost.left, kHost.top,
                                  kHost.right - kHost.left, kHost.bottom - kHost.top, window_, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&kHostPattern));
        ::UpdateWindow(host_);
        waitUntilOnScreen();
    }

    // Wine hands the windows' drawing to the X server a little later: waits until a pixel of
    // the window's and one of the host's pattern show on the screen (or 5 s have passed).
    static void waitUntilOnScreen() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            pump();
            const POINT origin = clientOrigin();
            const HDC screen = ::GetDC(nullptr);
            const bool drawn =
                ::GetPixel(screen, origin.x + 5, origin.y + 5) == kRed &&
                ::GetPixel(screen, origin.x + kHost.left + 1, origin.y + kHost.top + 1) == kYellow;
            ::ReleaseDC(nullptr, screen);
            if (drawn) return;
        }
    }
    static void TearDownTestSuite() { ::DestroyWindow(window_); }

    void SetUp() override {
        ASSERT_TRUE(window_);
        ASSERT_TRUE(host_);
        pump();
    }

    static POINT clientOrigin() {
        POINT origin{0, 0};
        ::ClientToScreen(window_, &origin);
        return origin;
    }

    static inline HWND window_ = nullptr;
    static inline HWND host_ = nullptr;
};

TEST_F(WindowFunctions, EnumerationFindsVisibleTitledBrowserWindowsOnly) {
    const HWND hidden = makeWindow(kBrowserClass, L"Skeinfold hidden", false);
    const HWND other = makeWindow(kOtherClass, L"Skeinfold other class", true);
    const HWND untitled = makeWindow(kBrowserClass, L"", true);
    const HWND named = makeWindow(kBrowserClass, L"Grüße – Skeinfold", true);
    pump();
    const auto windows = platform::listBrowserWindows();
    ASSERT_TRUE(windows);
    auto titleOf = [&](HWND window) -> std::optional<std::string> {
        for (const auto& w : *windows)
            if (w.id == idOf(window)) return w.title;
        return std::nullopt;
    };
    EXPECT_EQ(titleOf(window_), "Skeinfold");
    EXPECT_EQ(titleOf(named), "Grüße – Skeinfold");
    EXPECT_EQ(titleOf(hidden), std::nullopt);
    EXPECT_EQ(titleOf(other), std::nullopt);
    EXPECT_EQ(titleOf(untitled), std::nullopt);
    EXPECT_EQ(titleOf(host_), std::nullopt);  // a child, not a top-level window
    for (HWND w : {hidden, other, untitled, named}) ::DestroyWindow(w);
}

// One text property of the window's property store, as the shell keeps it.
std::wstring appUserModelText(IPropertyStore* store, DWORD id) {
    const PROPERTYKEY key{{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, id};
    PROPVARIANT value;
    ::PropVariantInit(&value);
    std::wstring text;
    if (store->GetValue(key, &value) == S_OK && value.vt == VT_LPWSTR && value.pwszVal) text = value.pwszVal;
    ::PropVariantClear(&value);
    return text;
}

IPropertyStore* propertyStoreOf(HWND window) {
    IPropertyStore* store = nullptr;
    if (::SHGetPropertyStoreForWindow(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)) != S_OK)
        return nullptr;
    return store;
}

// Whether what is written into a window's property store can be read back through another
// store of the same window (Wine hands out a fresh, empty store every time).
bool keepsPropertiesPerWindow() {
    const HWND window = makeWindow(kOtherClass, L"probe", false);
    std::wstring text = L"Skeinfold.Probe";
    if (IPropertyStore* store = propertyStoreOf(window)) {
        PROPVARIANT value{};
        value.vt = VT_LPWSTR;
        value.pwszVal = text.data();
        store->SetValue({{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5},
                        value);
        store->Commit();
        store->Release();
    }
    bool kept = false;
    if (IPropertyStore* store = propertyStoreOf(window)) {
        kept = appUserModelText(store, 5) == text;
        store->Release();
    }
    ::DestroyWindow(window);
    return kept;
}

TEST_F(WindowFunctions, TaggerWritesTheIdentityAndTheIcon) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The program's own executable carries the icon the tagger takes.
    const auto exe = (std::filesystem::path(SKEIN_BINARY_DIR) / "Skeinfold.exe").make_preferred();
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    EXPECT_EQ(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
    {
        platform::IdentityWriter writer({exe, "Skeinfold", "Skeinfold.App", {}, {}});
        writer.apply(idOf(window_));
    }
    EXPECT_NE(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(window_, WM_GETICON, ICON_SMALL, 0), 0);

    if (!keepsPropertiesPerWindow()) GTEST_SKIP() << "this system keeps no property store per window";
    IPropertyStore* store = propertyStoreOf(window_);
    ASSERT_TRUE(store);
    EXPECT_EQ(appUserModelText(store, 2), L"\"" + exe.wstring() + L"\"");  // relaunch command
    EXPECT_EQ(appUserModelText(store, 4), L"Skeinfold");                   // display name
    EXPECT_EQ(appUserModelText(store, 3), exe.wstring() + L",0");          // icon
    EXPECT_EQ(appUserModelText(store, 5), L"Skeinfold.App");               // the id
    store->Release();
}

TEST_F(WindowFunctions, ScreenCopyGivesTheWindowsPixels) {
    auto capture = platform::ScreenCapture::open();
    ASSERT_TRUE(capture);
    const auto client = (*capture)->clientArea(idOf(window_));
    ASSERT_TRUE(client);
    const POINT origin = clientOrigin();
    EXPECT_EQ(client->x, origin.x);
    EXPECT_EQ(client->y, origin.y);
    EXPECT_EQ(client->width, kClientW);
    EXPECT_EQ(client->height, kClientH);
    const auto host = (*capture)->renderHostArea(idOf(window_));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->x, origin.x + kHost.left);
    EXPECT_EQ(host->y, origin.y + kHost.top);
    EXPECT_EQ(host->width, kHost.right - kHost.left);
    EXPECT_EQ(host->height, kHost.bottom - kHost.top);

    platform::RgbaPicture picture;
    const Status copied = (*capture)->copy(client->x, client->y, kClientW, kClientH, picture);
    ASSERT_TRUE(copied) << copied.error().message;
    ASSERT_EQ(picture.width, kClientW);
    ASSERT_EQ(picture.height, kClientH);
    ASSERT_EQ(picture.rgba.size(), std::size_t{kClientW} * kClientH * 4);
    // The window's quadrants where the host leaves them, and the host's two halves.
    expectColours(picture, {{5, 5, kRed},
                            {234, 5, kGreen},
                            {5, 155, kBlue},
                            {234, 155, kWhite},
                            {11, 41, kYellow},
                            {119, 149, kYellow},
                            {120, 41, kMagenta},
                            {229, 149, kMagenta}});
    EXPECT_EQ(picture.rgba[3], 255);
    (*capture)->close();
    EXPECT_FALSE((*capture)->copy(client->x, client->y, 8, 8, picture));
}

TEST_F(WindowFunctions, GrabberTakesTheRenderHostWhenItHasThePagesSize) {
    // The page's viewport is the host's size: the host's pixels, exactly aligned.
    screenrec::ScreenRecRequest req{"Skeinfold", 0, 0, 220, 110, 1, 220, 110};
    auto grabber = screenrec::newScreenGrabber(req);
    ASSERT_TRUE(grabber) << grabber.error().message;
    auto picture = (*grabber)->Grab();
    ASSERT_TRUE(picture) << picture.error().message;
    ASSERT_EQ(picture->width, 220);
    ASSERT_EQ(picture->height, 110);
    expectColours(*picture, {{0, 0, kYellow}, {109, 109, kYellow}, {110, 0, kMagenta}, {219, 109, kMagenta}});

    // A rectangle inside the page, at a scale of 0 (taken as 1).
    req = {"Skeinfold", 100, 10, 20, 10, 0, 220, 110};
    auto inner = screenrec::newScreenGrabber(req);
    ASSERT_TRUE(inner);
    picture = (*inner)->Grab();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 20);
    expectColours(*picture, {{9, 5, kYellow}, {10, 5, kMagenta}});
    (*inner)->Close();
    (*grabber)->Close();
}

TEST_F(WindowFunctions, GrabberFallsBackToTheClientAreaWhenTheHostIsOffSize) {
    // A viewport of 236 × 100: the host is 16 pixels narrower, so the content is taken as
    // centred in the client area and flush with its bottom, from client point (2, 60).
    auto grabber = screenrec::newScreenGrabber({"Skeinfold", 0, 0, 236, 100, 1, 236, 100});
    ASSERT_TRUE(grabber) << grabber.error().message;
    auto picture = (*grabber)->Grab();
    ASSERT_TRUE(picture) << picture.error().message;
    ASSERT_EQ(picture->width, 236);
    ASSERT_EQ(picture->height, 100);
    expectColours(*picture,
                  {{1, 1, kRed}, {7, 1, kRed}, {8, 1, kYellow}, {234, 98, kWhite}, {100, 50, kYellow}});

    // Minimised, the window gives no picture until it is restored.
    ::ShowWindow(window_, SW_MINIMIZE);
    pump();
    picture = (*grabber)->Grab();
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message, screenrec::kWindowNotFound);
    ::ShowWindow(window_, SW_RESTORE);
    waitUntilOnScreen();
    EXPECT_TRUE((*grabber)->Grab());
    (*grabber)->Close();
}

TEST_F(WindowFunctions, GrabberRefusesWithoutAWindowOfThePagesWidth) {
    auto grabber = screenrec::newScreenGrabber({"Skeinfold", 0, 0, 100, 100, 1, 400, 100});
    ASSERT_FALSE(grabber);
    EXPECT_EQ(grabber.error().message, screenrec::kWindowNotFound);
}

}  // namespace
