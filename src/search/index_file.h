// The search index as kept on disk between runs, so that a restart reads again only the
// pages whose files changed. What it holds per page is what reading the page gave: its
// texts and open to-dos, with the version (size, time, file) of the file they came from.
// The file ends with a checksum of all before it: a damaged or cut-off file is refused
// whole, and the index is built from the pages instead. Each page's record starts with its
// length, so that the records are found in one pass and read on several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "search/match.h"
#include "search/page_text.h"

namespace search {

// One page as the index file holds it.
struct SavedPage {
    std::string notebook, section, file, version;
    std::vector<TextBox> texts;
    std::vector<Todo> todos;
};

struct SavedIndex {
    std::string root;  // the store's folder, in UTF-8
    std::vector<SavedPage> pages;
};

// Builds the content of an index file, one page at a time.
class IndexEncoder {
  public:
    explicit IndexEncoder(std::string_view root);
    void page(std::string_view notebook, std::string_view section, std::string_view file,
              std::string_view version, const std::vector<IndexedText>& texts,
              const std::vector<Todo>& todos);
    std::string finish() &&;

  private:
    std::string out_;
    std::uint32_t pages_ = 0;
    std::size_t countAt_ = 0;
};

// The records of an index file, each one page, not yet read.
struct IndexRecords {
    std::string root;
    std::vector<std::string_view> pages;  // pieces of the file's bytes
};

// The records of the file; fails for anything but a whole, unchanged file of this form.
Result<IndexRecords> indexRecords(std::string_view bytes);
// The page a record holds; fails for a record that does not hold one whole page.
Result<SavedPage> decodePage(std::string_view record);

// The index a file holds, both of the above.
Result<SavedIndex> decodeIndex(std::string_view bytes);

}  // namespace search
