// libFuzzer target: any input must end in a section or an error, without a crash, a hang
// or a runaway allocation.
#include <cstddef>
#include <cstdint>

#include "onenote/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto store = onenote::ParseStore(onenote::Span(data, size));
    if (store) {
        auto section = onenote::ParseSection(*store, "fuzz.one");
        (void)section;
    }
    return 0;
}
