// The desktop's top-level windows, and the program's identity on them: what the window
// watch and the taggers need from the windowing system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A top-level window as the windowing system names it.
using WindowId = std::uint64_t;

struct DesktopWindow {
    WindowId id = 0;
    std::string title;  // UTF-8
};

// The visible top-level windows that belong to an app-window browser (or already carry the
// program's own class), top of the stacking order first. A minimised window counts as
// visible. Nothing when this desktop's windows cannot be listed (no display to talk to).
// The caller serialises calls.
std::optional<std::vector<DesktopWindow>> listBrowserWindows();

// A picture as rows of 0xAARRGGBB pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// What the program looks like on the taskbar.
struct AppIdentity {
    std::filesystem::path exe;       // relaunches the program
    std::string name;                // shown to the user
    std::string appId;               // groups the windows
    std::filesystem::path iconFile;  // the icon as a file
    Picture icon;                    // the same icon as pixels; empty when unavailable
};

// Gives windows the program's identity. Made and used on one thread, which it prepares for
// the windowing system's calls.
class IdentityWriter {
  public:
    explicit IdentityWriter(AppIdentity identity);
    ~IdentityWriter();
    IdentityWriter(const IdentityWriter&) = delete;
    IdentityWriter& operator=(const IdentityWriter&) = delete;

    // Writes the identity and the icon to one window; failures leave it unchanged.
    void apply(WindowId window);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes the program known to the desktop's launcher (a menu entry that starts `exe` and
// claims the windows of the program's class), where the desktop keeps such entries. Rewrites
// the entry only when it changed; failures are ignored.
void registerLauncher(const AppIdentity& identity);

}  // namespace platform
