#include "damage.h"

#include <algorithm>
#include <random>

namespace testfile {

void forEachCut(const Bytes& full, const std::function<void(const Bytes&, const std::string&)>& check) {
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < std::min<std::size_t>(full.size(), 1200); n += 13) cuts.push_back(n);
    for (std::size_t i = 1; i < 150; ++i) cuts.push_back(full.size() * i / 150);
    for (std::size_t n : cuts)
        check(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)),
              "cut at " + std::to_string(n));
}

void forEachFlip(const Bytes& original, unsigned seed, int rounds,
                 const std::function<void(const Bytes&, const std::string&)>& check) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds && !original.empty(); ++round) {
        Bytes data = original;
        std::size_t at = rng() % data.size();
        std::size_t run = round % 4 == 0 ? 1 + rng() % 16 : 1;
        for (std::size_t k = at; k < std::min(data.size(), at + run); ++k)
            data[k] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        check(data, "flipped at " + std::to_string(at));
    }
}

}  // namespace testfile
