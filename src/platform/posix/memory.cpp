// The POSIX side of platform/memory.h.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Large pages are this size and start at multiples of it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

Result<LargeBlock> LargeBlock::reserve(std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size == 0 || size > SIZE_MAX - 2 * kLargePage) return makeError("no room for a block of that size");
    // Mapped with a large page to spare, so that the block can start on a large page's
    // border; what lies before and after the block is given back at once. The block ends on
    // a small page's border: a last large page only partly used stays in small pages and
    // takes no more memory than the block needs.
    const std::size_t length = (size + page - 1) / page * page;
    const std::size_t mapped = length + kLargePage;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return makeError(std::strerror(errno));
    auto* start = static_cast<std::uint8_t*>(mapping);
    auto* data = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) /
                                                 kLargePage * kLargePage);
    if (data > start) ::munmap(start, static_cast<std::size_t>(data - start));
    if (start + mapped > data + length)
        ::munmap(data + length, static_cast<std::size_t>(start + mapped - (data + length)));
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block is filled page by page as usual.
    (void)::madvise(data, length, MADV_HUGEPAGE);
#endif
    return LargeBlock(data, length, data, size);
}

void LargeBlock::release() {
    if (mapping_) ::munmap(mapping_, mapped_);
    mapping_ = nullptr;
}

}  // namespace platform
