#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace platform {
namespace {

// Pieces smaller than this are gathered before they are written: fewer, larger writes
// take less time for the same content.
constexpr std::size_t kWritePiece = 1 << 20;
// Each time this much more content is written, the disk starts on it, once what it was
// started on before is written: about twice this much at most waits in memory.
constexpr std::uint64_t kWriteBackStep = 8 << 20;

// Keeps temporary names well below the file system's name limit.
constexpr std::size_t kMaxTempPrefixBytes = 100;

// The first bytes of `name`, cut at a character boundary.
std::string namePrefix(const std::string& name) {
    if (name.size() <= kMaxTempPrefixBytes) return name;
    std::size_t end = kMaxTempPrefixBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// This process's start stamp: with the process id it tells this process's temporary
// files from those of an earlier process that had the same id.
std::uint64_t processStamp() {
    static const auto stamp =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return stamp;
}

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kWorkingSuffix = ".importing";

// What marks a temporary name as this process's, unlike any other it makes:
// "<pid>-<stamp>-<n>". The process id and start stamp keep processes apart, the counter
// keeps the names of one process apart.
std::string ownerMark() {
    static std::atomic<std::uint64_t> counter{0};
    return fmt::format("{}-{:x}-{}", processId(), processStamp(), counter.fetch_add(1));
}

// A temporary name beside `target` that no other write uses: "<name>.<mark>.tmp".
std::filesystem::path tempPathFor(const std::filesystem::path& target) {
    std::string name =
        fmt::format("{}.{}{}", namePrefix(toUtf8(target.filename())), ownerMark(), kTempSuffix);
    return target.parent_path() / fromUtf8(name);
}

// The maker of a temporary file or folder, read from its name; nothing for other names.
// Working folders of earlier releases were marked "<pid>-<n>", without a stamp.
struct TempOwner {
    int pid;
    std::optional<std::uint64_t> stamp;
};
std::optional<TempOwner> tempOwner(std::string_view name, std::string_view suffix, bool stampOptional) {
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view fields = name.substr(dot + 1);
    TempOwner owner{};
    const char* end = fields.data() + fields.size();
    auto [afterPid, pidError] = std::from_chars(fields.data(), end, owner.pid);
    if (pidError != std::errc() || owner.pid <= 0 || afterPid == end || *afterPid != '-') return std::nullopt;
    const auto isNumber = [end](const char* from, int base) {
        std::uint64_t value = 0;
        auto [after, error] = std::from_chars(from, end, value, base);
        return error == std::errc() && after == end;
    };
    if (stampOptional && isNumber(afterPid + 1, 10)) return owner;
    std::uint64_t stamp = 0;
    auto [afterStamp, stampError] = std::from_chars(afterPid + 1, end, stamp, 16);
    if (stampError != std::errc() || afterStamp == end || *afterStamp != '-' || !isNumber(afterStamp + 1, 10))
        return std::nullopt;
    owner.stamp = stamp;
    return owner;
}

// True when no running process may still be using the file or folder: its maker has
// ended, or its id now belongs to this process, which started after it.
bool isLeftover(const TempOwner& owner) {
    if (owner.pid == processId()) return owner.stamp != processStamp();
    return !processRunning(owner.pid);
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path, FileAccess access) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path temp = tempPathFor(path);
        Result<NewFile> file = NewFile::createExclusive(temp, access);
        if (file) return AtomicFile(path, std::move(temp), std::move(*file));
        // A name left behind by an earlier process can be taken; try the next one.
        if (attempt == kAttempts || entryKind(temp) == EntryKind::missing)
            return std::unexpected(file.error());
    }
}

Status AtomicFile::write(std::string_view bytes) {
    if (!file_) return makeError("write already finished");
    if (pending_.empty() && bytes.size() >= kWritePiece) return writeThrough(bytes);
    pending_.append(bytes);
    return pending_.size() >= kWritePiece ? writePending() : Status{};
}

Status AtomicFile::writeThrough(std::string_view bytes) {
    Status written = file_->write(bytes);
    if (!written) return written;
    written_ += bytes.size();
    if (written_ - startedUpTo_ >= kWriteBackStep) {
        // From the start of the previous step, so that its write-back is waited for first.
        file_->startWriteBack(startedFrom_, written_);
        startedFrom_ = std::exchange(startedUpTo_, written_);
    }
    return {};
}

Status AtomicFile::writePending() {
    Status written = writeThrough(pending_);
    pending_.clear();
    return written;
}

// Writes what is pending and flushes the file to the disk; the temporary file goes when that fails.
Status AtomicFile::finishWriting() {
    if (!file_) return makeError("write already finished");
    Status synced = pending_.empty() ? Status{} : writePending();
    if (synced) synced = file_->syncAndClose();
    file_.reset();
    if (!synced) discard();
    return synced;
}

Status AtomicFile::replaceTarget() {
    // Held, the file being replaced is given back when this AtomicFile goes, not during the rename.
    replaced_ = FileHold::of(target_);
    if (Status renamed = renameReplacing(temp_, target_); !renamed) {
        discard();
        return renamed;
    }
    temp_.clear();
    syncFolder(target_.parent_path());
    return {};
}

Status AtomicFile::commit() {
    TRY(finishWriting());
    return replaceTarget();
}

Result<bool> AtomicFile::commitIfChanged() {
    // Files beyond this size are replaced without comparing: both would have to be read.
    constexpr std::uint64_t kCompareLimit = 64ull * 1024 * 1024;
    TRY(finishWriting());
    std::error_code ec;
    if (written_ <= kCompareLimit && std::filesystem::file_size(target_, ec) == written_ && !ec) {
        Result<std::string> stored = readWholeFile(target_, FinalLink::refuse);
        Result<std::string> written = readWholeFile(temp_, FinalLink::refuse);
        if (stored && written && *stored == *written) {
            discard();
            return false;
        }
    }
    TRY(replaceTarget());
    return true;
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
      file_(std::exchange(other.file_, std::nullopt)),
      pending_(std::exchange(other.pending_, {})),
      written_(std::exchange(other.written_, 0)),
      startedFrom_(std::exchange(other.startedFrom_, 0)),
      startedUpTo_(std::exchange(other.startedUpTo_, 0)),
      replaced_(std::move(other.replaced_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::exchange(other.target_, {});
        temp_ = std::exchange(other.temp_, {});
        file_ = std::exchange(other.file_, std::nullopt);
        pending_ = std::exchange(other.pending_, {});
        written_ = std::exchange(other.written_, 0);
        startedFrom_ = std::exchange(other.startedFrom_, 0);
        startedUpTo_ = std::exchange(other.startedUpTo_, 0);
        replaced_ = std::move(other.replaced_);
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    discard();
}

std::string workingFolderName(std::string_view base) {
    return fmt::format(".{}.{}{}", base, ownerMark(), kWorkingSuffix);
}

void removeLeftoverTempFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (isLink(it->path())) continue;
        const std::string name = toUtf8(it->path().filename());
        if (it->is_directory(typeError)) {
            std::optional<TempOwner> owner = tempOwner(name, kWorkingSuffix, true);
            if (!owner || !isLeftover(*owner)) continue;
            it.disable_recursion_pending();
            fs::remove_all(it->path(), typeError);
        } else if (it->is_regular_file(typeError)) {
            std::optional<TempOwner> owner = tempOwner(name, kTempSuffix, false);
            if (owner && isLeftover(*owner)) fs::remove(it->path(), typeError);
        }
    }
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view content, FileAccess access) {
    AtomicFile file = TRY(AtomicFile::create(path, access));
    TRY(file.write(content));
    return file.commit();
}

Status writeFileIfChanged(const std::filesystem::path& path, std::string_view content, FileAccess access) {
    std::error_code ec;
    // The size first: most changed files are told by it without being read.
    if (std::filesystem::file_size(path, ec) == content.size() && !ec) {
        Result<std::string> stored = readWholeFile(path, FinalLink::refuse);
        if (stored && *stored == content) return {};
    }
    return writeFileAtomic(path, content, access);
}

}  // namespace platform
