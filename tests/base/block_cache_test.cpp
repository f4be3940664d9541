#include "base/block_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <memory_resource>
#include <set>
#include <vector>

namespace {

// The blocks an arena over `cache` takes for `bytes` bytes in small pieces.
std::set<void*> arenaBlocks(base::BlockCache& cache, std::size_t bytes) {
    struct Noting final : std::pmr::memory_resource {
        explicit Noting(std::pmr::memory_resource& to) : to(to) {}
        std::pmr::memory_resource& to;
        std::set<void*> blocks;
        void* do_allocate(std::size_t n, std::size_t a) override {
            return *blocks.insert(to.allocate(n, a)).first;
        }
        void do_deallocate(void* p, std::size_t n, std::size_t a) override { to.deallocate(p, n, a); }
        bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
    } noting(cache);
    {
        std::pmr::monotonic_buffer_resource arena(4096, &noting);
        for (std::size_t used = 0; used < bytes; used += 100) arena.allocate(100);
    }
    return noting.blocks;
}

TEST(BlockCache, TheNextArenaReusesTheBlocksOfTheLast) {
    base::BlockCache cache(std::size_t{1} << 20);
    const auto first = arenaBlocks(cache, 200000);
    ASSERT_GT(first.size(), 3u);
    // Memory taken meanwhile would get the blocks had they gone back to the system.
    std::vector<std::unique_ptr<char[]>> meanwhile;
    for (std::size_t size = 4096; size <= (std::size_t{1} << 18); size += size / 4)
        meanwhile.push_back(std::make_unique<char[]>(size));
    EXPECT_EQ(arenaBlocks(cache, 200000), first);
}

TEST(BlockCache, KeepsNoMoreThanItsLimit) {
    base::BlockCache cache(10000);
    auto& memory = static_cast<std::pmr::memory_resource&>(cache);
    void* kept = memory.allocate(8000);
    void* big = memory.allocate(20000);
    memory.deallocate(kept, 8000);
    memory.deallocate(big, 20000);  // beyond the limit: given back to the system
    void* again = memory.allocate(8000);
    EXPECT_EQ(again, kept);
    memory.deallocate(again, 8000);
}

}  // namespace
