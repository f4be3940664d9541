/*
 * Runs queued jobs one at a time, in the order they came, on one thread that add feeds and run
 * empties. The first job that fails or throws ends that thread and drops the jobs still waiting;
 * later calls to add, and finish, then report it. Without a thread, add runs each job before it
 * returns.
 */
#include "import/background_writer.h"

#include <system_error>

namespace onenote_import {

BackgroundWriter::BackgroundWriter(std::size_t depth) : depth_(depth) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No second thread: add runs each job itself.
    }
}

BackgroundWriter::~BackgroundWriter() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
}

Status BackgroundWriter::runJob(Job& job) {
    Status done;
    try {
        done = job();
    } catch (...) {
        // Set without the lock, but before run stores failure_ under it, so a caller that saw the
        // failure there, or has joined the thread, can read it.
        fault_ = std::current_exception();
        done = makeError("the writing failed");
    }
    job = nullptr;  // what the job held goes before the next job is taken
    return done;
}

Status BackgroundWriter::add(Job job) {
    if (!thread_.joinable()) {
        if (failure_) failure_ = runJob(job);
    } else {
        std::unique_lock lock(mutex_);
        // A Status is true while nothing has failed; a failure also ends the wait, since nobody
        // would empty the queue any more.
        room_.wait(lock, [&] { return jobs_.size() < depth_ || !failure_; });
        if (failure_) {
            jobs_.push_back(std::move(job));
            lock.unlock();
            ready_.notify_one();
            return {};
        }
    }
    if (fault_) std::rethrow_exception(fault_);
    return failure_;
}

Status BackgroundWriter::finish() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (fault_) std::rethrow_exception(fault_);
    return failure_;
}

void BackgroundWriter::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
            // Closed and empty: finish lets the queued jobs run first, while the destructor has
            // already cleared them.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        room_.notify_one();
        Status done = runJob(job);
        if (!done) {
            {
                const std::lock_guard lock(mutex_);
                failure_ = std::move(done);
                jobs_.clear();
            }
            room_.notify_all();
            return;
        }
    }
}

}  // namespace onenote_import
