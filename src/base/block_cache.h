// Large blocks of memory for arenas (std::pmr::monotonic_buffer_resource), kept when an arena
// gives them back so that the next arena writes into memory already in place: a fresh block
// costs a page fault for each 4 KiB on its first touch, which can take longer than filling it.
// Arenas ask for the same series of sizes each time, so a block is reused for a request of
// exactly its size. It keeps at most `limit` bytes; the rest goes back to the system.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <new>
#include <vector>

namespace base {

class BlockCache final : public std::pmr::memory_resource {
  public:
    explicit BlockCache(std::size_t limit) : limit_(limit) {}
    ~BlockCache() override {
        for (const Block& b : kept_) ::operator delete (b.at, std::align_val_t{b.align});
    }
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

  private:
    struct Block {
        void* at;
        std::size_t size, align;
    };

    void* do_allocate(std::size_t size, std::size_t align) override {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (it->size != size || it->align != align) continue;
                void* at = it->at;
                kept_.erase(it);
                held_ -= size;
                return at;
            }
        }
        return ::operator new (size, std::align_val_t{align});
    }

    void do_deallocate(void* at, std::size_t size, std::size_t align) override {
        {
            const std::lock_guard lock(mutex_);
            if (held_ + size <= limit_) {
                try {
                    kept_.push_back({at, size, align});
                    held_ += size;
                    return;
                } catch (const std::bad_alloc&) {
                    // No room to note it: it goes back to the system.
                }
            }
        }
        ::operator delete (at, std::align_val_t{align});
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    const std::size_t limit_;
    std::mutex mutex_;
    std::vector<Block> kept_;
    std::size_t held_ = 0;
};

}  // namespace base
