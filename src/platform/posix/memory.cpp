// The POSIX side of platform/memory.h.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Large pages are this size and start at multiples of it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

Result<LargeBlock> LargeBlock::reserve(std::size_t size) {
    if (size == 0 || size > SIZE_MAX - 2 * kLargePage) return makeError("no room for a block of that size");
    // One large page more than needed, so that the block can start on a large page's border
    // (the part before it and after it is never touched, so it takes no memory).
    const std::size_t mapped = (size + 2 * kLargePage - 1) / kLargePage * kLargePage;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return makeError(std::strerror(errno));
    const auto at = reinterpret_cast<std::uintptr_t>(mapping);
    auto* data = reinterpret_cast<std::uint8_t*>((at + kLargePage - 1) / kLargePage * kLargePage);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block is filled page by page as usual.
    (void)::madvise(data, mapped - static_cast<std::size_t>(data - static_cast<std::uint8_t*>(mapping)),
                    MADV_HUGEPAGE);
#endif
    return LargeBlock(mapping, mapped, data, size);
}

void LargeBlock::release() {
    if (mapping_) ::munmap(mapping_, mapped_);
    mapping_ = nullptr;
}

}  // namespace platform
