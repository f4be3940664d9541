/*
 * Fills a buffer from Windows' system-preferred random generator, asking for at most 1 GiB at a
 * time so that each count fits a ULONG.
 */
#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

namespace platform {

Status cryptoRandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        // On failure the bytes of earlier rounds stay written.
        if (!BCRYPT_SUCCESS(
                ::BCryptGenRandom(nullptr, out.data() + done, want, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return makeError("the system's random source failed");
        done += want;
    }
    return {};
}

}  // namespace platform
