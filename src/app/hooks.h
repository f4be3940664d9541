// The start-up steps that plug in the other subsystems: the application window with its
// taskbar identity, the browser-data migration and the screen recording.
#pragma once

#include <string>

namespace app {

// Opens the application page in a browser app window.
void openApp(const std::string& address);
// Starts the watch of the application's windows and page heartbeats.
void watchWindows();
// True once a page has sent a heartbeat (read under the window-state lock).
bool pageCheckedIn();
// Gives the application's windows the program's taskbar identity, for a while / for ever.
void tagAppWindowsFor(int seconds);
void tagAppWindowsForever();
// Starts moving the page's browser data over from the old port.
void startMigration();
// Removes what a screen recording left behind.
void screenRecCleanup();

}  // namespace app
