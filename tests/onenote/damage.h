// Damaged copies of a file for the robustness tests: cut short at many lengths, and with
// bytes flipped (mostly single bytes, some short runs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testfile {

using Bytes = std::vector<std::uint8_t>;

// Calls check with each damaged copy and a description of the damage.
void forEachCut(const Bytes& full, const std::function<void(const Bytes&, const std::string&)>& check);
void forEachFlip(const Bytes& original, unsigned seed, int rounds,
                 const std::function<void(const Bytes&, const std::string&)>& check);

}  // namespace testfile
