#include "pagefile/arrival.h"

#include <algorithm>
#include <thread>

#include "platform/files.h"
#include "platform/served_file.h"
#include "zip/reader.h"

namespace pagefile {
namespace {

constexpr auto kPause = std::chrono::milliseconds(100);
// A file last changed this recently may be written still, even if it did not change over
// one pause: the writer may just be slow (a busy machine, a slow engine).
constexpr auto kSettle = std::chrono::milliseconds(500);

bool sameVersion(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds && a.identity == b.identity;
}

// Whether the file stayed as it was over a pause and was last changed a while ago (or, by a
// clock ahead of ours, "in the future": then only the pause counts).
bool settled(const platform::FileStatus& before, const platform::FileStatus& after) {
    if (!sameVersion(before, after)) return false;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(after.modifiedSeconds) +
            std::chrono::nanoseconds(after.modifiedNanoseconds)));
    const auto age = std::chrono::system_clock::now() - changed;
    return age >= kSettle || age < std::chrono::seconds(0);
}

// Whether the file ends as a whole zip archive does: an end record whose comment reaches
// exactly to the end of the file.
bool endsWhole(const std::filesystem::path& path) {
    constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF;
    Result<platform::ReadableFile> file = platform::ReadableFile::open(path);
    if (!file) return true;  // nothing to wait for: the reader meets the failure itself
    Result<platform::FileStatus> status = file->status();
    if (!status || status->size < kEndRecord) return false;
    const auto endRecordAt = [](std::string_view tail, std::size_t at) {
        return tail.substr(at, 4) == std::string_view("PK\5\6", 4) &&
               at + kEndRecord +
                       (static_cast<unsigned char>(tail[at + 20]) | static_cast<unsigned char>(tail[at + 21])
                                                                        << 8) ==
                   tail.size();
    };
    // Most page files have no comment: the last bytes are the end record.
    std::string tail(kEndRecord, '\0');
    if (!file->readExactly(tail.data(), tail.size(), status->size - kEndRecord)) return false;
    if (endRecordAt(tail, 0)) return true;
    tail.resize(static_cast<std::size_t>(std::min<std::uint64_t>(status->size, kEndRecord + kMaxComment)));
    if (!file->readExactly(tail.data(), tail.size(), status->size - tail.size())) return false;
    for (std::size_t at = tail.size() - kEndRecord + 1; at-- > 0;)
        if (endRecordAt(tail, at)) return true;
    return false;
}

}  // namespace

bool waitWhileArriving(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    bool waited = false;
    while (!endsWhole(path) && std::chrono::steady_clock::now() < giveUp) {
        Result<platform::FileStatus> before = platform::fileStatus(path);
        std::this_thread::sleep_for(kPause);
        waited = true;
        Result<platform::FileStatus> after = platform::fileStatus(path);
        if (!before || !after || settled(*before, *after)) break;  // still: damage, not arrival
    }
    return waited;
}

Result<std::string> readArrivedPageFile(const std::filesystem::path& path,
                                        std::chrono::milliseconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const platform::FileStatus before = TRY(platform::fileStatus(path));
        std::string bytes = TRY(platform::readWholeFile(path, platform::FinalLink::refuse));
        if (zipfile::entries(bytes)) return bytes;
        std::this_thread::sleep_for(kPause);
        const platform::FileStatus after = TRY(platform::fileStatus(path));
        if (settled(before, after) && bytes.size() == after.size) return bytes;
        if (std::chrono::steady_clock::now() >= giveUp)
            return makeError(kStillArriving, "the page file is still arriving");
    }
}

}  // namespace pagefile
