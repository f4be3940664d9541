#include "core/hooks.h"

#include "migrate/migrate.h"

namespace core {

void openApp(const std::string&) {}
void watchWindows() {}
bool pageCheckedIn() { return false; }
void tagAppWindowsFor(int) {}
void tagAppWindowsForever() {}
void startMigration() { migrate::startMigration(); }
void screenRecCleanup() {}

}  // namespace core
