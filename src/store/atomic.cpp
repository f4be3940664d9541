#include "store/atomic.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "store/folders.h"
#include "store/paths.h"

namespace store {
namespace {

// Keeps temporary names well below the file system's name limit.
constexpr std::size_t kMaxTempPrefixBytes = 100;

// The first bytes of `name`, cut at a character boundary.
std::string namePrefix(const std::string& name) {
    if (name.size() <= kMaxTempPrefixBytes) return name;
    std::size_t end = kMaxTempPrefixBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// A temporary name beside `target` that no other write uses: a per-process start
// stamp and a counter keep concurrent writes (also of other processes) apart.
std::filesystem::path tempPathFor(const std::filesystem::path& target) {
    static const auto processStamp = std::chrono::steady_clock::now().time_since_epoch().count();
    static std::atomic<std::uint64_t> counter{0};
    std::string name = fmt::format("{}.{:x}-{}.tmp", namePrefix(toUtf8(target.filename())), processStamp,
                                   counter.fetch_add(1));
    return target.parent_path() / fromUtf8(name);
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path temp = tempPathFor(path);
        Result<platform::NewFile> file = platform::NewFile::createExclusive(temp);
        if (file) return AtomicFile(path, std::move(temp), std::move(*file));
        // A name left behind by an earlier process can be taken; try the next one.
        if (attempt == kAttempts || !entryExists(temp)) return std::unexpected(file.error());
    }
}

Status AtomicFile::write(std::string_view bytes) {
    if (!file_) return makeError("write already finished");
    return file_->write(bytes);
}

Status AtomicFile::commit() {
    if (!file_) return makeError("write already finished");
    Status synced = file_->syncAndClose();
    file_.reset();
    if (synced) synced = platform::renameReplacing(temp_, target_);
    if (!synced) {
        discard();
        return synced;
    }
    temp_.clear();
    platform::syncFolder(target_.parent_path());
    return {};
}

void AtomicFile::discard() {
    file_.reset();
    if (temp_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    temp_.clear();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::exchange(other.target_, {})),
      temp_(std::exchange(other.temp_, {})),
      file_(std::exchange(other.file_, std::nullopt)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::exchange(other.target_, {});
        temp_ = std::exchange(other.temp_, {});
        file_ = std::exchange(other.file_, std::nullopt);
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    discard();
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view content) {
    Result<AtomicFile> file = AtomicFile::create(path);
    if (!file) return std::unexpected(file.error());
    Status written = file->write(content);
    if (!written) return written;
    return file->commit();
}

}  // namespace store
