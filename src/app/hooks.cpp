/*
 * Forwards each start-up step to the window, migration or screen recording code and keeps no
 * state, so callers need only plain types.
 */
#include "app/hooks.h"

#include "migrate/migrate.h"
#include "screenrec/recording.h"
#include "window/launch.h"
#include "window/presence.h"
#include "window/tagger.h"

namespace app {

void openApp(const std::string& address) {
    window::openApp(address);
}
void watchWindows() {
    window::watchWindows();
}
bool pageCheckedIn() {
    return window::windowState().pageCheckedIn();
}
void tagAppWindowsFor(int seconds) {
    // The bare count becomes a typed duration here: 30 means 30 seconds.
    window::tagAppWindowsFor(std::chrono::seconds(seconds));
}
void tagAppWindowsForever() {
    window::tagAppWindowsForever();
}
void startMigration() {
    migrate::startMigration();
}
void screenRecCleanup() {
    screenrec::screenRecCleanup();
}

}  // namespace app
