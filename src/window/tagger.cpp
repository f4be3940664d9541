/*
 * Lists the application's browser windows at short intervals and applies the program's identity to
 * those not seen before. A ThreadTagger joins the platform's writer to a WindowTagger, whose set
 * of window ids lasts from pass to pass. Both loops build theirs on the thread that runs them: one
 * ends after a given time, the other goes on unless a fault stops it.
 */
#include "window/tagger.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/log.h"
#include "platform/process.h"
#include "window/icon.h"
#include "window/presence.h"

namespace window {

using namespace std::chrono_literals;

namespace {

constexpr auto kQuickPause = 150ms;
constexpr auto kSlowPause = 400ms;
constexpr auto kQuickPhase = 30s;  // new windows are likely soon after start

std::vector<platform::WindowId> appWindows() {
    // A failed listing counts as no windows, so that pass tags nothing and the next one asks
    // again.
    auto windows = browserWindows(isSkeinfoldTitle);
    return windows ? *windows : std::vector<platform::WindowId>{};
}

// A tagger that writes through the platform's identity writer made on this thread.
struct ThreadTagger {
    platform::IdentityWriter writer;
    WindowTagger tagger;
    // The lambda holds this object's address, so a ThreadTagger must stay where it was built;
    // newWindowTagger keeps it on the heap.
    explicit ThreadTagger(platform::AppIdentity identity)
        : writer(std::move(identity)),
          tagger(appWindows, [this](platform::WindowId w) { writer.apply(w); }) {}
};

std::unique_ptr<ThreadTagger> newWindowTagger() {
    auto identity = appIdentity();
    platform::registerLauncher(identity);
    return std::make_unique<ThreadTagger>(std::move(identity));
}

}  // namespace

void WindowTagger::pass() {
    for (platform::WindowId w : list_()) {
        // The id goes in before tagging. If {5, 9} and then {5, 9, 12} are listed, the second pass
        // tags only 12.
        if (!tagged_.insert(w).second) continue;
        tag_(w);
    }
}

platform::AppIdentity appIdentity() {
    platform::AppIdentity identity;
    if (auto exe = platform::executablePath()) identity.exe = *exe;
    identity.name = "Skeinfold";
    identity.appId = "Skeinfold.App";
    identity.iconFile = iconFile();
    std::ifstream in(identity.iconFile, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (auto picture = decodePng(bytes)) identity.icon = std::move(*picture);
    return identity;
}

void tagAppWindowsFor(std::chrono::seconds duration) {
    try {
        // Setup counts against the duration, and a duration of zero makes no pass at all.
        const auto start = std::chrono::steady_clock::now();
        auto tagger = newWindowTagger();
        while (std::chrono::steady_clock::now() - start < duration) {
            tagger->tagger.pass();
            std::this_thread::sleep_for(kQuickPause);
        }
    } catch (...) {
    }
}

void tagAppWindowsForever() {
    std::thread([] {
        // An exception that left the thread's function would terminate the whole process, so a
        // fault is logged and only the tagging ends.
        try {
            const auto start = std::chrono::steady_clock::now();
            auto tagger = newWindowTagger();
            for (;;) {
                tagger->tagger.pass();
                std::this_thread::sleep_for(
                    std::chrono::steady_clock::now() - start < kQuickPhase ? kQuickPause : kSlowPause);
            }
        } catch (const std::exception& fault) {
            core::logf("taskbar identity: {}", fault.what());
        } catch (...) {
            core::logLine("taskbar identity: unknown fault");
        }
    }).detach();
}

}  // namespace window
