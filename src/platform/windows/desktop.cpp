// The Windows side of platform/desktop.h: the browser's top-level windows, and the taskbar
// identity written into each window's property store.
#include "platform/desktop.h"

#include <windows.h>
// windows.h first: these need its types.
#include <objbase.h>
#include <propsys.h>
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {

constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";

BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<std::vector<DesktopWindow>*>(param);
    if (!::IsWindowVisible(window)) return TRUE;
    wchar_t className[64];
    const int n = ::GetClassNameW(window, className, 64);
    if (n <= 0 || std::wstring_view(className, static_cast<std::size_t>(n)) != kBrowserClass) return TRUE;
    wchar_t title[512];
    const int length = ::GetWindowTextW(window, title, 512);
    if (length <= 0) return TRUE;
    found->push_back({static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)),
                      win::narrow(std::wstring_view(title, static_cast<std::size_t>(length)))});
    return TRUE;
}

HWND asWindow(WindowId id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

// The shell's key for the taskbar identity's properties: one format, four ids.
PROPERTYKEY appUserModelKey(DWORD id) {
    return {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, id};
}

void setText(IPropertyStore* store, DWORD id, const std::wstring& text) {
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(text.c_str());
    const PROPERTYKEY key = appUserModelKey(id);
    store->SetValue(key, value);
}

}  // namespace

std::optional<std::vector<DesktopWindow>> listBrowserWindows() {
    std::vector<DesktopWindow> found;
    // EnumWindows goes from the top of the stacking order down.
    if (!::EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&found))) return std::nullopt;
    return found;
}

struct IdentityWriter::State {
    AppIdentity identity;
    std::wstring exe;
    HICON big = nullptr;
    HICON small = nullptr;
};

IdentityWriter::IdentityWriter(AppIdentity identity) : state_(std::make_unique<State>()) {
    // The property stores are COM objects of this thread's apartment.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    state_->identity = std::move(identity);
    state_->exe = state_->identity.exe.wstring();
    if (!state_->exe.empty()) ::ExtractIconExW(state_->exe.c_str(), 0, &state_->big, &state_->small, 1);
}

IdentityWriter::~IdentityWriter() {
    if (state_->big) ::DestroyIcon(state_->big);
    if (state_->small) ::DestroyIcon(state_->small);
}

void IdentityWriter::apply(WindowId id) {
    if (state_->exe.empty()) return;
    const HWND window = asWindow(id);
    IPropertyStore* store = nullptr;
    if (::SHGetPropertyStoreForWindow(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)) != S_OK ||
        !store)
        return;
    // Relaunch command, display name, icon, then the id that groups the windows.
    setText(store, 2, L"\"" + state_->exe + L"\"");
    setText(store, 4, win::widen(state_->identity.name));
    setText(store, 3, state_->exe + L",0");
    setText(store, 5, win::widen(state_->identity.appId));
    store->Commit();
    if (state_->big) {
        ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state_->big));
        if (state_->small)
            ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state_->small));
    }
    store->Release();
}

void registerLauncher(const AppIdentity&) {
    // The installer makes the Start-menu shortcut that carries the identity.
}

}  // namespace platform
