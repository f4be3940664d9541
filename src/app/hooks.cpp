#include "app/hooks.h"

namespace app {

void openApp(const std::string&) {}
void watchWindows() {}
bool pageCheckedIn() {
    return false;
}
void tagAppWindowsFor(int) {}
void tagAppWindowsForever() {}
void startMigration() {}
void screenRecCleanup() {}

}  // namespace app
