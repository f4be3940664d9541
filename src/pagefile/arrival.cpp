#include "pagefile/arrival.h"

#include <thread>

#include "platform/files.h"
#include "platform/served_file.h"
#include "zip/reader.h"

namespace pagefile {
namespace {

constexpr auto kPause = std::chrono::milliseconds(100);

bool sameVersion(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds && a.identity == b.identity;
}

}  // namespace

Result<std::string> readArrivedPageFile(const std::filesystem::path& path,
                                        std::chrono::milliseconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const platform::FileStatus before = TRY(platform::fileStatus(path));
        std::string bytes = TRY(platform::readWholeFile(path, platform::FinalLink::refuse));
        if (zipfile::entries(bytes)) return bytes;
        std::this_thread::sleep_for(kPause);
        const platform::FileStatus after = TRY(platform::fileStatus(path));
        if (sameVersion(before, after) && bytes.size() == after.size) return bytes;
        if (std::chrono::steady_clock::now() >= giveUp)
            return makeError(kStillArriving, "the page file is still arriving");
    }
}

}  // namespace pagefile
