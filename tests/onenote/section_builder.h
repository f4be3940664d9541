// Builds one-page (or more) sections for the page model tests: objects are added with their
// properties, and the result is read back through ParseStore and ParseSection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_writer.h"
#include "onenote/model.h"

namespace testfile {

// Property IDs of the page model.
enum : std::uint32_t {
    pSectionDisplayName = 0x1C00349B,
    pElementChildNodes = 0x24001C20,
    pChildGraphSpaceElementNodes = 0x2C001D63,
    pIsDeleted = 0x00001DE9,
    pCachedTitleString = 0x1C001CF3,
    pPageLevel = 0x14001DFF,
    pContentChildNodes = 0x24001C1F,
    pCachedTitleStringFromPage = 0x1C001D3C,
    pStructureElementChildNodes = 0x24001D5F,
    pOffsetX = 0x14001C14,
    pOffsetY = 0x14001C15,
    pLayoutMaxWidth = 0x14001C1B,
    pLayoutMaxHeight = 0x14001C1C,
    pPictureWidth = 0x140034CD,
    pPictureHeight = 0x140034CE,
    pPictureContainer = 0x20001C3F,
    pIsBackground = 0x08001D13,
    pDisplayedPageNumber = 0x14003480,
    pRichEditTextUnicode = 0x1C001C22,
    pTextExtendedAscii = 0x1C003498,
    pEmbeddedFileContainer = 0x20001D9B,
    pEmbeddedFileName = 0x1C001D9C,
    // Tables of contents.
    pFolderChildFilename = 0x1C001D6B,
    pOrderingID = 0x14001CB9,
    pTocChildren = 0x24001CF6,
};

// A table of contents file: its root lists the entries (name, ordering number) in this order.
struct TocEntry {
    std::string name;
    std::uint32_t order = 0;
};
Bytes tocFile(const std::vector<TocEntry>& entries);

class SectionBuilder {
  public:
    SectionBuilder();

    // Adds an object to the current page; gives its ID.
    ExGuid add(std::uint32_t jcid, PropWriter props = {});
    ExGuid rich(const std::string& text);
    ExGuid element(std::vector<ExGuid> content, std::vector<ExGuid> children = {});
    ExGuid outline(std::vector<ExGuid> elements, float halfX = 0, float halfY = 0);
    // A file data object with these bytes and the recorded extension.
    ExGuid fileData(const Bytes& data, const std::string& ext);

    // The current page: its metadata, its page node's extra properties, its content.
    PropWriter meta;
    PropWriter pageNode;
    std::vector<ExGuid> content;
    bool hasMeta = true;
    bool hasManifest = true;

    // Starts another page (the current one is kept).
    void nextPage();
    // Lists a page space that the file does not hold.
    void missingPage() { extraSpaces_.push_back(ExGuid{guid(0x2F), 1}); }
    PropWriter sectionMeta;

    Result<onenote::Section> parse(const std::string& fileName = "Notes.one",
                                   std::uint64_t budget = onenote::WorkBudget::sectionUnits);
    // The file that parse() built and read.
    const Bytes& bytes() const { return bytes_; }
    // The only page of the parsed section.
    const onenote::Page& page();

  private:
    void finishPage();

    SectionFile file_;
    SpaceDef current_;
    std::vector<ExGuid> pageSpaces_;
    std::vector<ExGuid> extraSpaces_;
    std::uint32_t next_ = 0;
    Bytes bytes_;
    std::optional<onenote::Store> store_;
    std::optional<onenote::Section> section_;
};

}  // namespace testfile
