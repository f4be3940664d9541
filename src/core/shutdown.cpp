#include "core/shutdown.h"

#include <condition_variable>
#include <mutex>

#include "core/log.h"

namespace core {

namespace {

struct ShutdownSignal {
    std::mutex mutex;
    std::condition_variable ready;
    bool queued = false;
};

ShutdownSignal& shutdownSignal() {
    static ShutdownSignal signal;
    return signal;
}

}  // namespace

void requestShutdown(std::string_view reason) {
    logf("stopping: {}", reason);
    auto& signal = shutdownSignal();
    {
        std::lock_guard lock(signal.mutex);
        if (signal.queued) {
            logLine("stop request dropped: a stop is already queued");
            return;
        }
        signal.queued = true;
    }
    signal.ready.notify_all();
}

void waitForShutdown() {
    auto& signal = shutdownSignal();
    std::unique_lock lock(signal.mutex);
    signal.ready.wait(lock, [&] { return signal.queued; });
    signal.queued = false;
}

}  // namespace core
