// The IDs of the properties the page model, the ink reader and the notebook assembly read.
#pragma once

#include <cstdint>

namespace onenote {

// Lists the 32-bit IDs that callers pass to the accessors of PropSet and Object. Bits 26 to 30
// carry the PropType of the value and the low 26 bits the key, so 0x1C00349B is key 0x349B with
// type 7, ptBytes. Lookups compare the key alone, so two entries must differ in their low 26 bits
// to name different properties.
enum PropertyId : std::uint32_t {
    pSectionDisplayName = 0x1C00349B,
    pElementChildNodes = 0x24001C20,
    pChildGraphSpaceElementNodes = 0x2C001D63,
    // The type bits are zero, which is no PropType, but a lookup still works because
    // PropSet::indexOf masks them off and the type comes from the ID in the file.
    pIsDeletedGraphSpaceContent = 0x00001DE9,
    pCachedTitleString = 0x1C001CF3,
    pPageLevel = 0x14001DFF,
    pContentChildNodes = 0x24001C1F,
    pCachedTitleStringFromPage = 0x1C001D3C,
    pStructureElementChildNodes = 0x24001D5F,
    pOffsetFromParentHoriz = 0x14001C14,
    pOffsetFromParentVert = 0x14001C15,
    pLayoutMaxWidth = 0x14001C1B,
    pLayoutMaxHeight = 0x14001C1C,
    pPictureWidth = 0x140034CD,
    pPictureHeight = 0x140034CE,
    pPictureContainer = 0x20001C3F,
    pWebPictureContainer14 = 0x200034C8,
    pIsBackground = 0x08001D13,
    pDisplayedPageNumber = 0x14003480,
    pRichEditTextUnicode = 0x1C001C22,
    pTextExtendedAscii = 0x1C003498,
    pTextRunIndex = 0x1C001E12,
    pTextRunFormatting = 0x24001E13,
    pHyperlink = 0x08001E14,
    pHidden = 0x08001E16,
    pEmbeddedFileContainer = 0x20001D9B,
    pEmbeddedFileName = 0x1C001D9C,
    pInkData = 0x20003415,
    pInkScaleX = 0x14001C46,
    pInkScaleY = 0x14001C47,
    pInkBoundingBox = 0x1C003418,
    pInkStrokes = 0x24003416,
    pStrokeProperties = 0x20003409,
    pStrokePath = 0x1C00340B,
    pDimensions = 0x1C00340A,
    pPenWidth = 0x1400340C,
    pPenHeight = 0x1400340D,
    pPenColor = 0x1400340F,
    pTransparency = 0x0C003414,
    pRasterOperation = 0x0C003413,
    pPenTip = 0x0C003412,
    pFolderChildFilename = 0x1C001D6B,
    pNotebookElementOrderingID = 0x14001CB9,
    pTocChildren = 0x24001CF6,
};

}  // namespace onenote
