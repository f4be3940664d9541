// The lock that keeps the store's writes of one page file apart: a save replacing the file
// and a conflict copy folded into it never overlap, so neither loses the other's content.
#pragma once

#include <filesystem>
#include <mutex>

namespace store {

// The lock of the page file at `path`. Pages share a fixed set of locks by a hash of their
// path: two pages may wait for each other now and then, and nothing grows with the store.
std::mutex& pageLock(const std::filesystem::path& path);

}  // namespace store
