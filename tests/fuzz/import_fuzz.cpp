// libFuzzer target for Import: any upload under any name must end in a notebook or an error,
// without a crash, a hang or a runaway allocation. The first byte gives the length of the
// file name that follows it (at most 63 bytes); the rest is the upload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "onenote/notebook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t nameLength = std::min<std::size_t>(data[0] & 0x3F, size - 1);
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    auto notebook = onenote::Import(name, onenote::Span(data + 1 + nameLength, size - 1 - nameLength));
    (void)notebook;
    return 0;
}
