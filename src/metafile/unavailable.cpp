// A build that draws no metafiles.
#include "metafile/emf.h"

namespace metafile {

Result<std::string> emfToPng(std::span<const std::uint8_t>, int) {
    return makeError(501, "EMF pictures are not drawn in this build");
}

}  // namespace metafile
