#include "store/page_locks.h"

#include <array>
#include <functional>

namespace store {

std::mutex& pageLock(const std::filesystem::path& path) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(path.lexically_normal().generic_string()) % locks.size()];
}

}  // namespace store
