#include "http/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

namespace http {

namespace {

// A worker serving one connection this long is held by it: the keeper adds one in its place.
constexpr std::chrono::milliseconds kHeldAfter(20);
// A spare worker that found nothing to serve for this long leaves.
constexpr std::chrono::milliseconds kWorkerRest = std::chrono::seconds(30);

// A worker is idle (waiting in the ready set), busy with a connection, or held: busy with
// the same connection since the keeper's last look.
enum WorkerState { kIdle, kBusy, kHeld };

}  // namespace

struct WorkerPool::Impl {
    platform::ReadySet& ready;
    std::function<void(std::uintptr_t)> serve;
    Options options;
    // Two for each core, as measured best under load with the clients on the same machine:
    // one per core leaves cores idle while a worker waits in a system call.
    const std::size_t target = 2 * std::max(1u, std::thread::hardware_concurrency());

    struct Worker {
        std::thread thread;
        std::atomic<std::uint64_t> taken{0};  // connections taken, so the keeper sees progress
        std::atomic<int> state{kIdle};
        std::uint64_t seen = 0;  // `taken` at the keeper's last look
        bool exited = false;
    };
    std::mutex mutex;
    std::list<Worker> workers;
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> held{0};
    // The keeper watches while a worker is busy; otherwise it rests until the first worker
    // to take a connection wakes it.
    std::thread keeper;
    std::condition_variable keeperWake;
    std::atomic<bool> watching{true};
    bool stopping = false;

    Impl(platform::ReadySet& r, std::function<void(std::uintptr_t)> s, Options o)
        : ready(r), serve(std::move(s)), options(std::move(o)) {}

    // Leaves the pool when it has more workers than it needs; true when this worker left.
    bool leaveIfSpare() {
        std::size_t now = live.load();
        while (now > target + held.load())
            if (live.compare_exchange_weak(now, now - 1)) return true;
        return false;
    }

    void work(Worker& self) {
        for (;;) {
            const platform::ReadySet::Ready found = ready.next(kWorkerRest);
            if (found.stopped) {
                --live;
                break;
            }
            if (found.token == 0) {
                if (leaveIfSpare()) break;
                continue;
            }
            self.taken.fetch_add(1, std::memory_order_relaxed);
            self.state.store(kBusy);
            wake();
            serve(found.token);
            if (self.state.exchange(kIdle) == kHeld) --held;
            if (leaveIfSpare()) break;
        }
        std::lock_guard lock(mutex);
        self.exited = true;
    }

    void wake() {
        if (watching.load()) return;
        std::lock_guard lock(mutex);
        watching = true;
        keeperWake.notify_one();
    }

    // Starts a worker; false when the system has no thread to give.
    bool startWorkerLocked() {
        auto& worker = workers.emplace_back();
        ++live;
        try {
            worker.thread = options.startTask([this, &worker] { work(worker); });
            return true;
        } catch (const std::exception& e) {
            --live;
            workers.pop_back();
            std::fprintf(stderr, "http: no thread for a worker: %s\n", e.what());
            return false;
        }
    }

    void joinExitedLocked() {
        for (auto it = workers.begin(); it != workers.end();) {
            if (!it->exited) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers.erase(it);
        }
    }

    // Marks the workers still busy with the connection they had at the last look.
    void markHeldLocked() {
        for (auto& w : workers) {
            const std::uint64_t taken = w.taken.load();
            if (taken == w.seen) {
                // Counted first, so that a worker ending meanwhile never counts below zero.
                ++held;
                int busy = kBusy;
                if (!w.state.compare_exchange_strong(busy, kHeld)) --held;
            }
            w.seen = taken;
        }
    }

    bool anyBusyLocked() const {
        for (const auto& w : workers)
            if (w.state.load() != kIdle) return true;
        return false;
    }

    void keep() {
        for (;;) {
            const std::chrono::milliseconds rest = options.look();
            std::unique_lock lock(mutex);
            if (stopping) return;
            joinExitedLocked();
            markHeldLocked();
            while (live < target + std::min(held.load(), options.mostHeld))
                if (!startWorkerLocked()) break;
            if (anyBusyLocked() || live < target) {
                keeperWake.wait_for(lock, kHeldAfter);
                continue;
            }
            watching = false;
            // A worker that took a connection meanwhile saw the keeper watching.
            if (anyBusyLocked()) {
                watching = true;
                continue;
            }
            keeperWake.wait_for(lock, rest);
            watching = true;
        }
    }
};

WorkerPool::WorkerPool(platform::ReadySet& ready, std::function<void(std::uintptr_t)> serve, Options options)
    : impl_(std::make_unique<Impl>(ready, std::move(serve), std::move(options))) {}

WorkerPool::~WorkerPool() {
    stop();
}

Status WorkerPool::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping || impl_->keeper.joinable()) return {};
    try {
        impl_->keeper = std::thread([impl = impl_.get()] { impl->keep(); });
    } catch (const std::exception& e) {
        return makeError(std::string("http: no thread to keep the workers: ") + e.what());
    }
    for (std::size_t i = 0; i < impl_->target; ++i) impl_->startWorkerLocked();
    return {};
}

void WorkerPool::wake() {
    impl_->wake();
}

void WorkerPool::stop() {
    std::list<Impl::Worker> stopped;
    std::thread keeper;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->ready.stop();
        impl_->keeperWake.notify_all();
        keeper = std::move(impl_->keeper);
    }
    if (keeper.joinable()) keeper.join();
    {
        std::lock_guard lock(impl_->mutex);
        stopped.swap(impl_->workers);
    }
    for (auto& w : stopped)
        if (w.thread.joinable()) w.thread.join();
}

}  // namespace http
