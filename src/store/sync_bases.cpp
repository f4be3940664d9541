#include "store/sync_bases.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "core/log.h"
#include "pagefile/format.h"
#include "platform/files.h"

namespace store {

namespace {

struct Job {
    std::string key;
    std::filesystem::path path;
    FileVersion version;
    std::string parentTag;
};

// One thread that keeps the bases waiting, started with the first.
class Keeper {
  public:
    void add(Job job) {
        std::unique_lock lock(mutex_);
        for (Job& waiting : jobs_)
            if (waiting.key == job.key && waiting.version.tag != job.parentTag) {
                waiting = std::move(job);
                return;
            }
        jobs_.push_back(std::move(job));
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
                started_ = true;
            } catch (const std::system_error&) {
                // No thread to be had: the base is kept here and now.
                Job now = std::move(jobs_.back());
                jobs_.pop_back();
                lock.unlock();
                keepSyncBase(now.key, now.path, now.version, now.parentTag);
                return;
            }
        }
        ready_.notify_one();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !jobs_.empty(); });
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            keepSyncBase(job.key, job.path, job.version, job.parentTag);
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, idle_;
    std::deque<Job> jobs_;
    bool started_ = false, busy_ = false;
};

// Never destroyed: its thread runs until the process ends.
Keeper& keeper() {
    static Keeper* keeper = new Keeper;
    return *keeper;
}

}  // namespace

std::shared_ptr<filesync::BaseStore> syncBases() {
    static std::mutex lock;
    static std::shared_ptr<filesync::BaseStore> bases;
    static std::filesystem::path folder;
    std::lock_guard hold(lock);
    // Tests move the program's folders from one test to the next.
    if (std::filesystem::path now = filesync::defaultBaseFolder(); !bases || now != folder) {
        folder = std::move(now);
        bases = std::make_shared<filesync::BaseStore>(folder);
    }
    return bases;
}

std::string syncBaseKey(std::string_view notebook, std::string_view section, std::string_view file) {
    return std::string(notebook) + "/" + std::string(section) + "/" + std::string(file);
}

void keepSyncBase(std::string_view key, const std::filesystem::path& path, const FileVersion& version,
                  std::string_view parentTag) {
    if (!base::lowerAscii(key).ends_with(pagefile::kExtension)) return;
    std::optional<std::string> read;
    Status kept = syncBases()->remember(key, version.tag, [&]() -> Result<std::string> {
        Result<std::string> bytes = platform::readWholeFile(path, platform::FinalLink::refuse);
        // Replaced since (saves rename a new file into place), the file holds another
        // version, and no later replacement can bring this one back.
        const std::optional<FileVersion> now = fileVersion(path);
        if (bytes && (!now || now->tag != version.tag)) return makeError("the page changed meanwhile");
        if (bytes) read = *bytes;
        return bytes;
    });
    if (kept && !parentTag.empty()) {
        // The parent is noted by the saved bytes: a copy the engine made of them keeps them.
        if (!read) read = syncBases()->find(key, version.tag).value_or(std::nullopt);
        if (read) kept = syncBases()->rememberParent(key, *read, parentTag);
    }
    if (!kept && kept.error().message.find("changed meanwhile") == std::string::npos)
        core::logf("could not keep the sync base of {}: {}", key, kept.error().message);
}

void rememberSyncBase(std::string key, std::filesystem::path path, FileVersion version,
                      std::string parentTag) {
    if (!base::lowerAscii(key).ends_with(pagefile::kExtension)) return;
    keeper().add({std::move(key), std::move(path), std::move(version), std::move(parentTag)});
}

void waitForSyncBases() {
    keeper().wait();
}

}  // namespace store
