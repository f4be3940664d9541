// Gives the application's windows the program's own identity on the taskbar: its name,
// its icon and the command that starts it again.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include "platform/desktop.h"

namespace window {

// Tags each window once, whether or not the tagging took.
class WindowTagger {
  public:
    using Lister = std::function<std::vector<platform::WindowId>()>;
    using Tag = std::function<void(platform::WindowId)>;
    WindowTagger(Lister list, Tag tag) : list_(std::move(list)), tag_(std::move(tag)) {}

    // One pass over the application's current windows.
    void pass();

  private:
    Lister list_;
    Tag tag_;
    std::set<platform::WindowId> tagged_;
};

// The program's identity: this executable, its name, "Skeinfold.App" and its icon.
platform::AppIdentity appIdentity();

// Tags windows on this thread until the duration has passed; faults end it silently.
void tagAppWindowsFor(std::chrono::seconds duration);
// Tags windows on a thread of its own for the rest of the process's life.
void tagAppWindowsForever();

}  // namespace window
