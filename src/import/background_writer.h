// Writing on a second core: the jobs queued by one thread run in order on a thread of
// their own, while the queuing thread goes on with the next piece of work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace onenote_import {

class BackgroundWriter {
  public:
    using Job = std::function<Status()>;

    // At most `depth` jobs wait while one runs, so that what they hold stays bounded. When no
    // thread can be started, the jobs run on the queuing thread instead.
    explicit BackgroundWriter(std::size_t depth);
    // Drops the jobs still waiting and waits for the one running: no thread outlives its owner.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a job, waiting while `depth` jobs wait. Once a job has failed, no more run and
    // this gives back its error, or throws again the fault the job threw.
    Status add(Job job);
    // Waits for every queued job; the first error, or the fault a job threw, thrown again here.
    Status finish();

  private:
    void run();
    Status runJob(Job& job);

    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a job waits, or the queue is closed
    std::condition_variable room_;   // a place in the queue is free, or the writing failed
    std::deque<Job> jobs_;
    bool closed_ = false;
    Status failure_;
    std::exception_ptr fault_;
    std::thread thread_;
};

}  // namespace onenote_import
