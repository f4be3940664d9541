// The memory an upload is received into.
#include <gtest/gtest.h>

#include <utility>

#include "platform/memory.h"

namespace {

// Every byte of a block can be written and read back, up to its last one, whatever its size
// against the system's small and large pages.
TEST(LargeBlock, EveryByteIsThere) {
    for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, (std::size_t{2} << 20) - 1,
                             (std::size_t{5} << 20) + 3}) {
        auto block = platform::LargeBlock::reserve(size);
        ASSERT_TRUE(block) << size;
        ASSERT_EQ(block->size(), size);
        for (std::size_t i = 0; i < size; ++i) block->data()[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += block->data()[i] != static_cast<std::uint8_t>(i * 7 + i / 4093);
        EXPECT_EQ(wrong, 0u) << size;
    }
    EXPECT_FALSE(platform::LargeBlock::reserve(0));
}

TEST(LargeBlock, MovingHandsTheBytesOver) {
    auto block = platform::LargeBlock::reserve(3 << 20);
    ASSERT_TRUE(block);
    block->data()[(3 << 20) - 1] = 42;
    platform::LargeBlock moved = std::move(*block);
    EXPECT_EQ(block->data(), nullptr);
    EXPECT_EQ(block->size(), 0u);
    EXPECT_EQ(moved.data()[(3 << 20) - 1], 42);
    auto other = platform::LargeBlock::reserve(10);
    ASSERT_TRUE(other);
    moved = std::move(*other);  // the first block goes back to the system here
    EXPECT_EQ(moved.size(), 10u);
}

}  // namespace
