// The text of a PDF, page by page, for the search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pdf {

// The text of each page of the PDF in `bytes`, in order (page i at index i). Fails for a
// damaged or encrypted PDF, and with 501 in a build without PDF support.
Result<std::vector<std::string>> pageTexts(std::string_view bytes);

}  // namespace pdf
