// Moving the application page's browser data over from the port older releases used.
// A browser keeps local storage and IndexedDB per origin; once per installation a small
// server on the old port serves the migration page from the old origin, the application
// page takes the data over from it, and says so through /api/migrated.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/ports.h"
#include "http/message.h"

namespace migrate {

struct MigrationSettings {
    std::uint16_t port = core::kOldPort;
    std::chrono::milliseconds openFor{180000};  // how long the old port stays open at most
};

// Opens the old port for the migration page unless the marker file exists or the move
// was already offered in this process. Never fails: a busy port is logged and left.
void startMigration(const MigrationSettings& settings = {});
// Closes the old port for the rest of the process's life; again does nothing.
void stopMigration();
// True while the old port is open.
bool migrationOpen();
// The marker file: "browser-data-moved.txt" in App Files. While it exists, the old port
// is never opened again.
std::filesystem::path migrateMarker();

// The migration page served on the old port.
std::string_view migrationPage();
// The old port's one path, /sf-migrate, for requests that name the old origin.
void handleMigratePage(http::Request& req, http::Response& res);

// /api/migrate: the migration page's address for this computer while the old port is open.
void handleMigrateInfo(http::Request& req, http::Response& res);
// /api/migrated: POST from this computer marks the move as done and closes the old port.
void handleMigrated(http::Request& req, http::Response& res);

namespace testing {
// Closes the old port and lets startMigration open it again, as in a new process.
void reset();
}  // namespace testing

}  // namespace migrate
