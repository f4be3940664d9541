// The one-slot stop queue that start-up waits on.
#pragma once

#include <string_view>

namespace core {

// Asks the server to stop: logs "stopping: <reason>" and queues a stop without ever
// waiting. A request made while one is already queued is logged and dropped.
void requestShutdown(std::string_view reason);
// Blocks until a stop has been requested, and takes it from the queue.
void waitForShutdown();

}  // namespace core
