// The stream object types of the FSSHTTPB form: what the reader acts on, and what files
// written for tests are built from.
#pragma once

#include <cstdint>

namespace onenote {

// Stream object types the reader acts on.
enum StreamType : std::uint32_t {
    stDataElement = 0x01,
    stObjectBlob = 0x02,
    stExcludedData = 0x03,
    stBlobDecl = 0x05,
    stManifestRootDecl = 0x07,
    stRevisionRootDecl = 0x0A,
    stCellCurrentRevision = 0x0B,
    stManifestSchema = 0x0C,
    stRevisionMapping = 0x0D,
    stCellMapping = 0x0E,
    stManifestMapping = 0x11,
    stDataElementPackage = 0x15,
    stObjectData = 0x16,
    stObjectDecl = 0x18,
    stGroupReference = 0x19,
    stRevisionManifest = 0x1A,
    stBlobReference = 0x1C,
    stGroupDecls = 0x1D,
    stGroupData = 0x1E,
    stFragment = 0x6A,
    stGroupMetadata = 0x78,
    stGroupMetadataDecls = 0x79,
    stPackaging = 0x7A,
};

}  // namespace onenote
