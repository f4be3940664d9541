// A page document read for merging: its top-level members in order and the elements of
// each sheet, each value as the program's writer writes it (json::write), so that equal
// values have equal texts however the document wrote them. Read in one pass over the text:
// values already written so (the page writes strokes so) are taken as they stand, the
// others parsed and written again.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace filesync {

using ElementList = std::vector<std::string_view>;

inline constexpr std::string_view kSheetsKey = "strokesByPage";
// The attached files: a top-level list merged element by element, as the sheets are.
inline constexpr std::string_view kAttachmentsKey = "attachments";

class PageVersion {
  public:
    struct Member {
        std::string key;
        std::string_view value;  // empty for the sheets
    };

    // Fails unless `document` is a JSON object whose "strokesByPage" is a list of lists.
    // The views given out point into `document` or into this version.
    static Result<PageVersion> read(std::string_view document);

    // In the order of the document; a key given twice keeps its first place and its last
    // value, as the page's JSON.parse does.
    const std::vector<Member>& members() const { return members_; }
    const Member* member(std::string_view key) const;
    const std::vector<ElementList>& sheets() const { return sheets_; }
    // The attached files, when "attachments" is a list.
    const std::optional<ElementList>& attachments() const { return attachments_; }

  private:
    std::vector<Member> members_;
    std::vector<ElementList> sheets_;
    std::optional<ElementList> attachments_;
    std::deque<std::string> rewritten_;  // a deque: moving the version leaves the texts in place
};

// Whether `value` (valid JSON) is written as json::write writes it with line separators
// escaped: no white space, strings of printable ASCII without escapes or "<" ">" "&",
// numbers in their shortest form.
bool isWrittenForm(std::string_view value);

}  // namespace filesync
