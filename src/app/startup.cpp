#include "app/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/app_page.h"
#include "app/cli.h"
#include "app/error_box.h"
#include "app/hooks.h"
#include "app/outside_watch.h"
#include "app/routes.h"
#include "core/access.h"
#include "core/app_folders.h"
#include "core/control.h"
#include "core/log.h"
#include "core/ports.h"
#include "core/shutdown.h"
#include "core/version.h"
#include "http/client.h"
#include "http/server.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/screen_capture.h"
#include "store/conflicts.h"

namespace app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runStop() {
    core::stopOldPortServer();
    if (auto stopped = core::stopRunningServer(); !stopped) {
        print(stopped.error().message);
        return 1;
    }
    print("Skeinfold server stopped.");
    return 0;
}

Status createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return makeError("mkdir " + folder.string() + ": " + ec.message());
    return {};
}

// The same version already serves: let it open a window and leave it the port.
void handOver(const StartModes& modes) {
    if (modes.noWindow) return;
    http::ClientRequest opening;
    opening.port = core::kServerPort;
    opening.target = "/api/opening";
    opening.timeout = 2s;
    (void)http::fetch(opening);
    openApp(core::pageAddress());
    tagAppWindowsFor(20);
}

void replaceRunning(const std::string& version) {
    core::logf("replacing running Skeinfold server (version {})", version);
    (void)core::stopRunningServer();
    for (int probe = 0; probe < 40 && core::runningServer(); ++probe) std::this_thread::sleep_for(250ms);
}

void openWindowLater() {
    std::thread([] {
        std::this_thread::sleep_for(25s);
        if (!pageCheckedIn()) openApp(core::pageAddress());
    }).detach();
}

// Stops the server, letting requests in progress finish for up to two seconds. A request
// that still runs after that is abandoned with the process.
void stopServing(http::Server& server, std::thread& serving) {
    core::logLine("stopping");
    auto stopped = std::async(std::launch::async, [&] {
        server.shutdown(2s);
        serving.join();
    });
    if (stopped.wait_for(3s) != std::future_status::ready) {
        screenRecCleanup();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    screenRecCleanup();
}

}  // namespace

int runMain(int argc, char** argv) {
    platform::useScreenPixels();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const StartModes modes = parseCommandLine(args);

    auto executable = platform::executablePath();
    if (!executable) {
        showError("Could not determine executable path: " + executable.error().message);
        return 0;
    }
    auto resolved = platform::resolveLinks(*executable);
    const fs::path program = resolved ? *resolved : *executable;
    core::setExeDir(program.parent_path());

    if (modes.stop) return runStop();

    if (auto made = createFolder(core::appFilesDir()); !made) {
        showError("Could not create App Files folder: " + made.error().message);
        return 0;
    }
    if (auto made = createFolder(core::notebooksDir()); !made) {
        showError("Could not create Notebooks folder: " + made.error().message);
        return 0;
    }
    core::openLog(core::appFilesDir());

    auto page = findHTMLFile(core::appFilesDir());
    if (!page) {
        showError(page.error().message);
        return 0;
    }
    core::setAppPagePath(*page);

    if (const std::string running = core::runningServerVersion(); !running.empty()) {
        if (running == core::programVersion) {
            handOver(modes);
            return 0;
        }
        replaceRunning(running);
    }

    if (!modes.foreground && platform::environment("SKEINFOLD_BACKGROUND").empty() &&
        platform::needsDetach()) {
        if (platform::startDetached(program, args)) return 0;
    }

    auto password = core::loadOrCreatePassword(core::appFilesDir());
    if (!password) {
        showError(password.error().message);
        return 0;
    }
    core::setLanPassword(*password);

    core::stopOldPortServer();

    auto listener = http::Listener::bind("127.0.0.1", core::kServerPort);
    if (!listener) {
        if (core::runningServer()) {
            if (!modes.noWindow) openApp(core::pageAddress());
        } else {
            showError(
                "Port 8417 is already in use by another program.\n\nClose it and start Skeinfold again.");
        }
        return 0;
    }

    // A write that an ended process left half done is lost; its temporary file would stay
    // for ever. Those of a server still finishing its last requests stay.
    platform::removeLeftoverTempFiles(core::notebooksDir());
    platform::removeLeftoverTempFiles(core::appFilesDir());

    http::Server server(buildRouter().asHandler());
    std::thread serving([&server, l = std::move(*listener)]() mutable {
        if (auto served = server.serve(std::move(l)); !served) {
            core::logf("server error: {}", served.error().message);
            showError("Server error: " + served.error().message);
            std::fflush(nullptr);
            std::_Exit(1);
        }
    });

    core::logf("Skeinfold server running at {} (notebooks: {})", core::pageAddress(),
               core::notebooksDir().string());
    startMigration();
    // Conflict copies that arrived while the server was not running, and those that arrive
    // while it runs: the watch tells the conflict service of each section that changed.
    store::startReviewingSections(core::notebooksDir());
    onFolderChanged([](const std::filesystem::path& folder) {
        // Changes were lost (the whole folder is named): every section is looked at again.
        if (folder == core::notebooksDir()) return store::startReviewingSections(folder);
        store::sectionChanged(folder);
    });
    watchNotebooks();
    if (modes.foreground) {
        print("Skeinfold is running at " + core::pageAddress());
        print("Notebooks folder: " + core::notebooksDir().string());
        print("Press Ctrl+C to stop.");
    }
    if (!modes.noWindow) {
        watchWindows();
        if (modes.resume)
            openWindowLater();
        else
            openApp(core::pageAddress());
        tagAppWindowsForever();
    }

    core::waitForShutdown();
    stopWatchingNotebooks();
    stopServing(server, serving);
    store::stopReviewingSections();
    return 0;
}

}  // namespace app
