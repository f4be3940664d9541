// The workers of the server: they serve whatever their ready set hands them. Connections
// are spread over several sets (one per core), each with workers of its own, so that the
// workers of one set never queue behind those of another for the set's lock. Each set keeps its workers,
// and one more for each that a long request holds (a slow upload, an import), so that no
// request waits behind another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/result.h"
#include "platform/socket.h"

namespace http {

class WorkerPool {
  public:
    struct Options {
        // Starts a worker; when it throws, the pool goes on with those it has and tries
        // again shortly.
        std::function<std::thread(std::function<void()>)> startTask;
        std::size_t mostHeld = 0;  // held workers replaced at most
        // Called by the keeper at each look, without the pool's lock; gives how long the
        // keeper may rest when no worker is busy.
        std::function<std::chrono::milliseconds()> look;
    };

    // `serve` is given the token of each socket a set hands a worker. Throws
    // std::system_error when the system has no room for the sets.
    WorkerPool(std::function<void(std::uintptr_t)> serve, Options options);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The set a new connection joins, with `open` connections served: the sets in use take
    // turns, more of them as more connections are open. A connection stays in its set.
    platform::ReadySet& nextSet(std::size_t open);
    // Starts the keeper and the first workers; nothing once stopped.
    Status start();
    // Has the keeper look now if it rests (there is something new to look after).
    void wake();
    // Stops the sets, then waits for the keeper and every worker to end.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace http
