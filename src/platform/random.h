// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace platform {

Status cryptoRandom(std::span<std::uint8_t> out);

}  // namespace platform
