#include "pagefile/write.h"

#include "zip/writer.h"

namespace pagefile {

Result<std::string> writeDocument(std::string_view document, int level) {
    return zipfile::singleEntry(kEntryName, document, level);
}

}  // namespace pagefile
