#include "metafile/emf.h"

namespace metafile {

bool isEmf(std::span<const std::uint8_t> b) {
    // The header record: type 1, and " EMF" at byte 40; it takes at least 88 bytes.
    return b.size() >= 88 && b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[40] == ' ' &&
           b[41] == 'E' && b[42] == 'M' && b[43] == 'F';
}

}  // namespace metafile
