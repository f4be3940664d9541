// Ink stroke paths: lists of signed integers packed as base-128 numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "onenote/reader.h"

namespace onenote {

Result<std::vector<std::int64_t>> decodeSigned(Span data);

}  // namespace onenote
