#include "core/hooks.h"

namespace core {

void openApp(const std::string&) {}
void watchWindows() {}
bool pageCheckedIn() { return false; }
void tagAppWindowsFor(int) {}
void tagAppWindowsForever() {}
void startMigration() {}
void screenRecCleanup() {}

}  // namespace core
