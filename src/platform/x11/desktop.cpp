// The desktop on X11: windows are listed and tagged through one lazily opened display
// connection, shared by every caller under one lock.
#include "platform/desktop.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <mutex>

#include "platform/files.h"
#include "platform/process.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with names of the program's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::mutex gDisplayMutex;
Display* gDisplay = nullptr;
bool gDisplayTried = false;
bool gDisplayLost = false;

// A window may vanish between being listed and being asked about; such errors are expected.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// The display server went away (the desktop session ended). Xlib would end the process;
// instead the connection is given up, and the windows count as no longer listable. Runs
// inside an Xlib call, so under gDisplayMutex.
int connectionLost(Display*) {
    return 0;
}
void giveUpConnection(Display*, void*) {
    gDisplayLost = true;
}

// The connection, opened on first use; none without an X display, or on a Wayland desktop
// where the browser's windows are not X11 windows. The caller holds gDisplayMutex.
Display* display() {
    if (gDisplayLost) return nullptr;
    if (gDisplayTried) return gDisplay;
    gDisplayTried = true;
    if (environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty()) return nullptr;
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(connectionLost);
    gDisplay = XOpenDisplay(nullptr);
    if (gDisplay) XSetIOErrorExitHandler(gDisplay, giveUpConnection, nullptr);
    return gDisplay;
}

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// A property of 32-bit items (windows, cardinals); empty when missing or of another type.
std::vector<unsigned long> longProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && actualType == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

std::string textProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && actualType == type && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The title: the UTF-8 name the desktop standard defines, else the classic name.
std::string windowTitle(Display* d, Window w) {
    if (auto title = textProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")); !title.empty())
        return title;
    XTextProperty name{};
    if (!XGetWMName(d, w, &name) || !name.value) return "";
    std::string title;
    if (name.encoding == XA_STRING) {
        title = latin1ToUtf8({reinterpret_cast<const char*>(name.value), name.nitems});
    } else if (name.encoding == atom(d, "UTF8_STRING")) {
        title.assign(reinterpret_cast<const char*>(name.value), name.nitems);
    } else {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(d, &name, &list, &count) == Success && list) {
            if (count > 0 && list[0]) title = list[0];
            XFreeStringList(list);
        }
    }
    XFree(name.value);
    return title;
}

std::string windowClass(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return "";
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

bool isBrowserClass(const std::string& name) {
    return name == "Skeinfold" || name == "Chromium" || name == "Google-chrome" || name == "Microsoft-edge";
}

// The window manager's check window when a live manager announces itself: the root names
// it, and it names itself.
bool windowManagerRuns(Display* d, Window root) {
    const Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    const auto named = longProperty(d, root, check, XA_WINDOW);
    if (named.empty()) return false;
    const auto self = longProperty(d, named[0], check, XA_WINDOW);
    return !self.empty() && self[0] == named[0];
}

// The top-level client windows, top of the stacking order first, each with whether it is
// to be counted as visible (shown, or minimised).
std::vector<Window> visibleTopLevel(Display* d) {
    const Window root = DefaultRootWindow(d);
    std::vector<Window> visible;
    if (windowManagerRuns(d, root)) {
        const auto stacking = longProperty(d, root, atom(d, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        const Atom wmState = atom(d, "WM_STATE");
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
            const Window w = *it;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(d, w, &attributes)) continue;
            const auto state = longProperty(d, w, wmState, wmState);
            const bool iconic = !state.empty() && state[0] == IconicState;
            if (attributes.map_state != IsUnmapped || iconic) visible.push_back(w);
        }
        return visible;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return visible;
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, children[i], &attributes)) continue;
        if (attributes.override_redirect || attributes.map_state != IsViewable) continue;
        visible.push_back(children[i]);
    }
    if (children) XFree(children);
    return visible;
}

}  // namespace

std::optional<std::vector<DesktopWindow>> listBrowserWindows() {
    std::lock_guard lock(gDisplayMutex);
    Display* d = display();
    if (!d) return std::nullopt;
    std::vector<DesktopWindow> found;
    for (Window w : visibleTopLevel(d)) {
        if (!isBrowserClass(windowClass(d, w))) continue;
        std::string title = windowTitle(d, w);
        if (title.empty()) continue;
        found.push_back({static_cast<WindowId>(w), std::move(title)});
    }
    if (gDisplayLost) return std::nullopt;
    return found;
}

struct IdentityWriter::State {
    AppIdentity identity;
    // The icon as the desktop standard stores it: width, height, then the pixels, each in
    // one item of the platform's long.
    std::vector<unsigned long> icon;
};

IdentityWriter::IdentityWriter(AppIdentity identity) : state_(std::make_unique<State>()) {
    state_->identity = std::move(identity);
    const Picture& picture = state_->identity.icon;
    if (picture.width > 0 && picture.height > 0 &&
        picture.argb.size() ==
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        state_->icon.push_back(static_cast<unsigned long>(picture.width));
        state_->icon.push_back(static_cast<unsigned long>(picture.height));
        state_->icon.insert(state_->icon.end(), picture.argb.begin(), picture.argb.end());
    }
}

IdentityWriter::~IdentityWriter() = default;

void IdentityWriter::apply(WindowId id) {
    std::lock_guard lock(gDisplayMutex);
    Display* d = display();
    if (!d || state_->identity.exe.empty()) return;
    const auto w = static_cast<Window>(id);
    if (!state_->icon.empty())
        XChangeProperty(d, w, atom(d, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state_->icon.data()),
                        static_cast<int>(state_->icon.size()));
    // The class groups the windows; most desktops read it when the window appears, so this
    // only helps those that look again. The launched browser already sets it.
    XClassHint current{};
    std::string instance = "skeinfold";
    if (XGetClassHint(d, w, &current)) {
        if (current.res_name) instance = current.res_name;
        if (current.res_name) XFree(current.res_name);
        if (current.res_class) XFree(current.res_class);
    }
    std::string className = state_->identity.name;
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(d, w, &hint);
    XFlush(d);
}

namespace {

// A value of a desktop entry's Exec key: quoted, with the characters that quoting
// reserves escaped, and "%" doubled as field codes demand. The file's own string escapes
// apply first, so each escaping backslash is written twice.
std::string execArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void registerLauncher(const AppIdentity& identity) {
    if (identity.exe.empty()) return;
    fs::path dataDir = environment("XDG_DATA_HOME");
    if (dataDir.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) return;
        dataDir = fs::path(home) / ".local" / "share";
    }
    const fs::path folder = dataDir / "applications";
    std::string fileName;
    for (char c : identity.name) fileName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path entry = folder / (fileName + ".desktop");
    std::string text = "[Desktop Entry]\nType=Application\nName=" + identity.name +
                       "\nExec=" + execArgument(identity.exe.string()) + "\n";
    if (!identity.iconFile.empty()) text += "Icon=" + identity.iconFile.string() + "\n";
    text += "StartupWMClass=" + identity.name + "\nTerminal=false\nCategories=Office;\n";
    if (readAll(entry) == text) return;

    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path temporary = folder / ("." + fileName + ".desktop.tmp");
    fs::remove(temporary, ec);
    auto file = NewFile::createExclusive(temporary);
    if (!file) return;
    if (!file->write(text) || !file->syncAndClose() || !renameReplacing(temporary, entry))
        fs::remove(temporary, ec);
}

}  // namespace platform
