// A named pipe under a file's name, for tests that a reader never waits on one. Should a
// reader wait all the same, the watch opens the pipe for writing after a while and lets it
// go, so that the test fails on what the reader answered instead of hanging.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace platform::testing {

class PipeWatch {
  public:
    explicit PipeWatch(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_.parent_path());
        EXPECT_EQ(::mkfifo(path_.c_str(), 0644), 0) << path_;
        watch_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!done_) {
                if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) break;
                // A writer that opens and closes at once: a waiting reader sees the end.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ADD_FAILURE() << "a reader waited on the pipe " << path_;
                    ::close(fd);
                }
            }
        });
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;
    ~PipeWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        watch_.join();
    }

  private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watch_;
};

}  // namespace platform::testing
#endif
