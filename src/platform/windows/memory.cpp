// The Windows side of platform/memory.h: plain committed pages (large pages need a
// privilege that ordinary accounts lack).
#include "platform/memory.h"

#include <windows.h>

namespace platform {

Result<LargeBlock> LargeBlock::reserve(std::size_t size) {
    if (size == 0) return makeError("no room for a block of that size");
    void* mapping = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!mapping) return makeError("not enough memory");
    return LargeBlock(mapping, size, static_cast<std::uint8_t*>(mapping), size);
}

void LargeBlock::release() {
    if (mapping_) ::VirtualFree(mapping_, 0, MEM_RELEASE);
    mapping_ = nullptr;
}

}  // namespace platform
