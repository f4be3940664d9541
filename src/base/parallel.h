// Work spread over the machine's cores: items taken one at a time by a few threads, so
// that slow items do not hold back the rest.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace base {

// Calls `work(i)` for every i below `count`, on up to one thread per core (this one among
// them); returns once all are done. `work` must be safe to call from several threads.
template <class Work>
void parallelFor(std::size_t count, Work&& work) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // A thread is worth starting for a few items at least.
    const std::size_t threads = std::min(cores, (count + 7) / 8);
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
}

}  // namespace base
