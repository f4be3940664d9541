// The folder watch on Linux: one inotify watch per folder of the tree, added for new folders
// as they appear, read on a thread of its own.
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_EXCL_UNLINK;

class InotifyWatch final : public SystemFolderWatch {
  public:
    InotifyWatch(int fd, int wakeRead, int wakeWrite, SystemWatchCalls calls)
        : fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite), calls_(std::move(calls)) {}
    ~InotifyWatch() override {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!::write(wakeWrite_, &byte, 1);
            thread_.join();
        }
        ::close(fd_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

    // Watches `folder` and the folders below it; an error when the system has no more
    // watches to give (or another failure).
    Status addTree(const fs::path& folder, bool reportEntries) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return {};  // gone meanwhile
            return makeError(errno == ENOSPC ? "the system's limit of inotify watches is reached"
                                             : std::string("inotify: ") + std::strerror(errno));
        }
        folders_[wd] = folder;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kindError;
            const bool isFolder = it->is_directory(kindError) && !it->is_symlink(kindError);
            // Entries made before the watch was in place are reported as new.
            if (reportEntries) calls_.changed(it->path());
            if (isFolder) TRY(addTree(it->path(), reportEntries));
        }
        return {};
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

  private:
    void run() {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wakeRead_, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                calls_.lost(false);
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                calls_.lost(false);
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (!take(*event)) {
                    calls_.lost(false);
                    return;
                }
            }
        }
    }

    // False when the watch cannot go on.
    bool take(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            calls_.lost(true);
            return true;
        }
        auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) return true;
        if (event.mask & IN_IGNORED) {
            folders_.erase(folder);
            return true;
        }
        if (event.len == 0) {  // the folder itself was removed or moved
            calls_.changed(folder->second);
            return true;
        }
        const fs::path path = folder->second / event.name;
        calls_.changed(path);
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
            if (auto added = addTree(path, true); !added) return false;
        }
        return true;
    }

    int fd_, wakeRead_, wakeWrite_;
    SystemWatchCalls calls_;
    std::unordered_map<int, fs::path> folders_;  // only the watch's thread touches it once started
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SystemFolderWatch>> watchFolderTree(const fs::path& root, SystemWatchCalls calls) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return makeError(std::string("inotify: ") + std::strerror(errno));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return makeError(std::string("pipe: ") + std::strerror(errno));
    }
    auto watch = std::make_unique<InotifyWatch>(fd, wake[0], wake[1], std::move(calls));
    TRY(watch->addTree(root, false));
    watch->start();
    return std::unique_ptr<SystemFolderWatch>(std::move(watch));
}

}  // namespace platform
