// Drawing an EMF picture (a OneNote printout's page, for one) as a PNG picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace metafile {

// Whether `bytes` begin as an EMF file does: its header record with the " EMF" signature.
bool isEmf(std::span<const std::uint8_t> bytes);

// The EMF picture in `bytes` drawn as a PNG file at most `maxWidth` pixels wide (its own
// proportions kept, and fewer pixels for a small picture). Fails for what is not an EMF or
// cannot be drawn, and with 501 in a build that draws no metafiles.
Result<std::string> emfToPng(std::span<const std::uint8_t> bytes, int maxWidth);

}  // namespace metafile
