// The process's one screen recording: the capture loop that takes a picture of the page's
// rectangle about every 66 ms and the two encoders that store the changed ones as JPEG files
// in a temporary folder. The page drives it through screenrec/handler.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "screenrec/grabber.h"

namespace screenrec {

using Clock = std::chrono::steady_clock;

// The key that tells a changed picture from an unchanged one: the 64-bit FNV-1a hash of
// every 61st byte of the RGBA pixels, with the size mixed in.
std::uint64_t pictureKey(const Picture& picture);

// The file of picture number i: six digits with leading zeros, more when needed.
std::string pictureFileName(std::int64_t i);

// Milliseconds recorded, paused time left out: from `started` to the start of the current
// pause (when paused) or to now, less the finished pauses; truncated.
std::int64_t elapsedMs(Clock::time_point started, Clock::time_point now, bool paused,
                       Clock::time_point pausedAt, Clock::duration pausedTotal);

// Where a recording's time goes, for measurements; totals since the counters were made.
struct CaptureStats {
    std::atomic<std::int64_t> grabs = 0, grabNs = 0;      // pictures taken and the time taking them
    std::atomic<std::int64_t> keyNs = 0;                  // time computing picture keys
    std::atomic<std::int64_t> unchanged = 0;              // pictures skipped as unchanged
    std::atomic<std::int64_t> dropped = 0;                // pictures dropped by the full queue
    std::atomic<std::int64_t> encoded = 0, encodeNs = 0;  // pictures encoded and written, and the time
};

// A finished recording: how long it ran (paused time left out), its pictures and their size.
struct StopSummary {
    std::int64_t duration = 0;
    std::size_t frames = 0;
    int w = 0, h = 0;
};

// The pictures so far: the time of each in milliseconds, their size, whether it still runs.
struct RecordingIndex {
    std::vector<std::int64_t> frames;
    int w = 0, h = 0;
    bool running = false;
};

class ScreenRecording {
  public:
    struct Options {
        GrabberFactory newGrabber;
        bool grabberExists = false;
        std::chrono::milliseconds tick{66};
        std::filesystem::path tempRoot;  // where recording folders go; the system's when empty
        // Runs in an encoder before each picture is encoded (tests hold the encoders here).
        std::function<void()> beforeEncode;
        // Counts where the time goes when given.
        CaptureStats* stats = nullptr;
    };

    explicit ScreenRecording(Options options);
    ~ScreenRecording();
    ScreenRecording(const ScreenRecording&) = delete;
    ScreenRecording& operator=(const ScreenRecording&) = delete;

    // Whether this desktop has windows to record.
    bool available() const;
    // Starts recording the window the request describes. A refusal carries its answer's
    // status: 501 without a display, 409 when the window is not found or a recording runs.
    Status start(const ScreenRecRequest& request);
    void pause();
    void resume();
    // Ends the recording and waits for its pictures; 409 when none runs.
    Result<StopSummary> stop();
    RecordingIndex index() const;
    // The file of picture number i; nothing when there is no such picture.
    std::optional<std::filesystem::path> pictureFile(std::int64_t i) const;
    // Removes the last recording's pictures; a running recording keeps them.
    void discard();
    // Ends a running recording and removes the pictures; for the end of the program.
    void cleanup();

    // The folder of the current or last recording; empty when there is none.
    std::filesystem::path folder() const;

  private:
    // The signals between a stop request and the capture loop.
    struct Run {
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
        bool done = false;
        void closeStop();
        void closeDone();
        // Waits until `until` or the stop signal; true when stopped.
        bool waitStop(Clock::time_point until);
        bool waitDone(Clock::duration limit);
    };
    struct Job {
        std::int64_t i = 0;
        Picture img;
    };
    class WorkQueue;

    // The capture loop with its encoders, which write into `folder`: a recording's
    // encoders never write into the folder of a later one.
    void run(std::shared_ptr<ScreenGrabber> grabber, std::shared_ptr<Run> signals,
             std::filesystem::path folder);
    void encode(WorkQueue& queue, const std::filesystem::path& folder);
    void captureLoop(ScreenGrabber& grabber, Run& signals, WorkQueue& queue);
    // Removes the last recording's folder and forgets its pictures; the caller holds mu_.
    void clearLocked();
    std::int64_t elapsedLocked() const;
    // Waits for a loop that was told to stop, then lets its thread go.
    static void finish(std::thread& thread, Run& signals, Clock::duration limit);

    Options options_;
    mutable std::mutex mu_;
    std::filesystem::path dir_;
    bool running_ = false;
    bool paused_ = false;
    Clock::time_point started_{};
    Clock::time_point pausedT_{};
    Clock::duration pausedD_{};
    std::vector<std::int64_t> frames_;
    int w_ = 0, h_ = 0;
    std::shared_ptr<Run> run_;
    std::thread loop_;
};

// The process's one recording, with the desktop's window grabber.
ScreenRecording& screenRecording();
void screenRecCleanup();

}  // namespace screenrec
