// Memory taken straight from the system for one large piece of data, such as an upload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace platform {

// A block of memory of its own, given back to the system when it goes. Where the system
// offers large pages for it, the block asks for them: filling a fresh block of many MiB then
// costs one page fault per 2 MiB instead of one per 4 KiB, and on virtual machines such
// faults can cost more than the copying itself.
class LargeBlock {
  public:
    // A block of `size` bytes (more than 0), not yet touched; fails when the system has no
    // room for it.
    static Result<LargeBlock> reserve(std::size_t size);

    LargeBlock() = default;
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    ~LargeBlock();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    LargeBlock(void* mapping, std::size_t mapped, std::uint8_t* data, std::size_t size)
        : mapping_(mapping), mapped_(mapped), data_(data), size_(size) {}
    void release();

    void* mapping_ = nullptr;  // what the system handed out, and its length
    std::size_t mapped_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
