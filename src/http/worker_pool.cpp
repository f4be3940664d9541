#include "http/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "platform/process.h"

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
    std::function<void(std::uintptr_t)> serve;
    Options options;

    // A set with a worker for each core the process may use (four at least: a worker waits
    // in the system now and then, and on 2 cores four served more than two), of which the
    // connections use as many as they keep busy: a worker more than the load keeps busy sleeps between
    // requests and must be woken for each, which costs more than serving it (8 clients
    // were served best by four sets, on 2 cores and on 15 alike), while 64 clients keep
    // a worker on every core busy. One set for all would have every worker queue for its
    // lock.
    struct Set {
        platform::ReadySet ready;
        std::atomic<std::size_t> live{0};
        std::atomic<std::size_t> held{0};
    };
    static constexpr std::size_t kMostSets = 16;
    static constexpr std::size_t kLeastInUse = 4;
    static constexpr std::size_t kConnectionsPerSet = 4;
    static constexpr std::size_t kPerSet = 1;
    std::deque<Set> sets;
    std::atomic<std::size_t> turn{0};

    struct Worker {
        Set* set = nullptr;
        std::thread thread;
        std::atomic<std::uint64_t> taken{0};  // connections taken, so the keeper sees progress
        std::atomic<int> state{kIdle};
        std::uint64_t seen = 0;  // `taken` at the keeper's last look
        bool exited = false;
    };
    std::mutex mutex;
    std::list<Worker> workers;
    // The keeper watches while a worker is busy; otherwise it rests until the first worker
    // to take a connection wakes it.
    std::thread keeper;
    std::condition_variable keeperWake;
    std::atomic<bool> watching{true};
    bool stopping = false;

    Impl(std::function<void(std::uintptr_t)> s, Options o)
        : serve(std::move(s)),
          options(std::move(o)),
          sets(std::clamp<std::size_t>(platform::usableCores(), kLeastInUse, kMostSets)) {}

    // Leaves the set when it has more workers than it needs; true when this worker left.
    static bool leaveIfSpare(Set& set) {
        std::size_t now = set.live.load();
        while (now > kPerSet + set.held.load())
            if (set.live.compare_exchange_weak(now, now - 1)) return true;
        return false;
    }

    void work(Worker& self) {
        Set& set = *self.set;
        for (;;) {
            const platform::ReadySet::Ready found = set.ready.next(kWorkerRest);
            if (found.stopped) {
                --set.live;
                break;
            }
            if (found.token == 0) {
                if (leaveIfSpare(set)) break;
                continue;
            }
            self.taken.fetch_add(1, std::memory_order_relaxed);
            self.state.store(kBusy);
            wake();
            serve(found.token);
            if (self.state.exchange(kIdle) == kHeld) --set.held;
            if (leaveIfSpare(set)) break;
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

    // Starts a worker of the set; false when the system has no thread to give.
    bool startWorkerLocked(Set& set) {
        auto& worker = workers.emplace_back();
        worker.set = &set;
        ++set.live;
        try {
            worker.thread = options.startTask([this, &worker] { work(worker); });
            return true;
        } catch (const std::exception& e) {
            --set.live;
            workers.pop_back();
            std::fprintf(stderr, "http: no thread for a worker: %s\n", e.what());
            return false;
        }
    }

    // Gives each set the workers it needs: its own, and one for each held worker (up to the
    // most the options allow); false when the system had no thread to give.
    bool staffLocked() {
        std::size_t extra = options.mostHeld;
        for (Set& set : sets) {
            const std::size_t held = std::min(set.held.load(), extra);
            extra -= held;
            while (set.live < kPerSet + held)
                if (!startWorkerLocked(set)) return false;
        }
        return true;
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
                ++w.set->held;
                int busy = kBusy;
                if (!w.state.compare_exchange_strong(busy, kHeld)) --w.set->held;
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
            const bool staffed = staffLocked();
            if (anyBusyLocked() || !staffed) {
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

WorkerPool::WorkerPool(std::function<void(std::uintptr_t)> serve, Options options)
    : impl_(std::make_unique<Impl>(std::move(serve), std::move(options))) {}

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
    impl_->staffLocked();
    return {};
}

platform::ReadySet& WorkerPool::nextSet(std::size_t open) {
    const std::size_t all = impl_->sets.size();
    const std::size_t inUse =
        std::clamp(open / Impl::kConnectionsPerSet, std::min(Impl::kLeastInUse, all), all);
    const std::size_t turn = impl_->turn.fetch_add(1, std::memory_order_relaxed);
    return impl_->sets[turn % inUse].ready;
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
        for (auto& set : impl_->sets) set.ready.stop();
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
