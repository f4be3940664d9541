// The folder watch on Windows: ReadDirectoryChangesW over the whole tree, with overlapped
// reads on a thread of its own. Network drives are not watched: their notifications are
// unreliable or missing, so the caller compares listings there.
#include "platform/folder_watch.h"

#include <windows.h>

#include <array>
#include <thread>

#include "platform/utf8_path.h"
#include "platform/windows/wide.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_CREATION;

bool onNetworkDrive(const std::wstring& folder) {
    std::array<wchar_t, MAX_PATH + 1> volume{};
    if (!::GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return false;
    return ::GetDriveTypeW(volume.data()) == DRIVE_REMOTE;
}

class ChangesWatch final : public SystemFolderWatch {
  public:
    ChangesWatch(fs::path root, win::Handle folder, win::Handle readDone, win::Handle stop,
                 SystemWatchCalls calls)
        : root_(std::move(root)),
          folder_(std::move(folder)),
          readDone_(std::move(readDone)),
          stop_(std::move(stop)),
          calls_(std::move(calls)) {}
    ~ChangesWatch() override {
        ::SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
    }

    // Asks for the next changes; false when the system refuses.
    bool read() {
        ::ResetEvent(readDone_.get());
        overlapped_ = {};
        overlapped_.hEvent = readDone_.get();
        return ::ReadDirectoryChangesW(folder_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()),
                                       TRUE, kFilter, nullptr, &overlapped_, nullptr) != 0;
    }
    void start() {
        thread_ = std::thread([this] { run(); });
    }

  private:
    void run() {
        for (;;) {
            const std::array<HANDLE, 2> handles{readDone_.get(), stop_.get()};
            const DWORD woke = ::WaitForMultipleObjects(2, handles.data(), FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0) break;
            DWORD got = 0;
            if (!::GetOverlappedResult(folder_.get(), &overlapped_, &got, FALSE)) {
                if (::GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                    calls_.lost(true);
                    if (read()) continue;
                }
                calls_.lost(false);
                return;
            }
            if (got == 0) {
                calls_.lost(true);  // more changed than the buffer held
            } else {
                report(got);
            }
            if (!read()) {
                calls_.lost(false);
                return;
            }
        }
        // A read still pending writes into the buffer: it is cancelled and waited for.
        ::CancelIoEx(folder_.get(), &overlapped_);
        DWORD got = 0;
        ::GetOverlappedResult(folder_.get(), &overlapped_, &got, TRUE);
    }

    void report(DWORD got) {
        for (DWORD at = 0; at < got;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_.data() + at);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            calls_.changed(root_ / fs::path(std::wstring(name)));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }

    fs::path root_;
    win::Handle folder_, readDone_, stop_;
    SystemWatchCalls calls_;
    OVERLAPPED overlapped_{};
    alignas(DWORD) std::array<char, 64 * 1024> buffer_{};
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SystemFolderWatch>> watchFolderTree(const fs::path& root, SystemWatchCalls calls) {
    const std::wstring wide = root.wstring();
    if (onNetworkDrive(wide)) return makeError("the folder is on a network drive");
    win::Handle folder(::CreateFileW(
        wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!folder.valid()) return makeError("watch " + toUtf8(root) + ": " + win::errorText(::GetLastError()));
    win::Handle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    win::Handle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readDone.valid() || !stop.valid()) return win::lastError();
    auto watch = std::make_unique<ChangesWatch>(root, std::move(folder), std::move(readDone), std::move(stop),
                                                std::move(calls));
    // The first read is asked for before the watch is given back: a change made from then on is seen.
    if (!watch->read()) return makeError("watch " + toUtf8(root) + ": " + win::errorText(::GetLastError()));
    watch->start();
    return std::unique_ptr<SystemFolderWatch>(std::move(watch));
}

}  // namespace platform
