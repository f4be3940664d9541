#include "onenote/desktop.h"

namespace onenote {

// The FSSHTTPB reader is not part of this build yet: such files are refused plainly.
Result<Store> parseFSSHTTPB(Span) {
    return fail("onenote: files in the OneDrive form cannot be read yet");
}

}  // namespace onenote
