#include "screenrec/recording.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <optional>

#include "core/log.h"
#include "platform/random.h"
#include "platform/stdio_file.h"
#include "screenrec/jpeg.h"

namespace screenrec {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kQueueCapacity = 6;
constexpr int kEncoders = 2;
constexpr int kJpegQuality = 85;
constexpr std::size_t kSampleStride = 61;
// How long the end of the program waits for a capture loop to wind down.
constexpr auto kCleanupWait = 5s;

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::int64_t nanoseconds(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// A fresh, private folder for one recording's pictures.
Result<fs::path> makeRecordingFolder(const fs::path& root) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[6];
        TRY(platform::cryptoRandom(random));
        std::string name = "skeinfold-screen-";
        for (std::uint8_t b : random) {
            name += "0123456789abcdef"[b >> 4];
            name += "0123456789abcdef"[b & 15];
        }
        const fs::path folder = root / name;
        std::error_code ec;
        if (fs::create_directory(folder, ec)) {
            // The pictures show the user's screen: for the user's eyes only.
            fs::permissions(folder, fs::perms::owner_all, ec);
            return folder;
        }
        if (ec) return makeError(ec.message());
    }
    return makeError("could not create a folder for the recording");
}

}  // namespace

std::uint64_t pictureKey(const Picture& picture) {
    std::uint64_t hash = kFnvOffset;
    const std::size_t n = picture.rgba.size();
    for (std::size_t i = 0; i < n; i += kSampleStride) {
        hash ^= picture.rgba[i];
        hash *= kFnvPrime;
    }
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(picture.width)) << 32) ^ hash ^
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(picture.height));
}

std::string pictureFileName(std::int64_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.jpg", static_cast<long long>(i));
    return name;
}

std::int64_t elapsedMs(Clock::time_point started, Clock::time_point now, bool paused,
                       Clock::time_point pausedAt, Clock::duration pausedTotal) {
    const Clock::time_point end = paused ? pausedAt : now;
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - started - pausedTotal).count();
}

// The bounded queue between the capture loop and the encoders: offering never waits.
class ScreenRecording::WorkQueue {
  public:
    bool tryPush(Job job) {
        std::lock_guard lock(m_);
        if (closed_ || jobs_.size() >= kQueueCapacity) return false;
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return true;
    }
    // The next job; nothing once the queue is closed and empty.
    std::optional<Job> pop() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty()) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }
    void close() {
        std::lock_guard lock(m_);
        closed_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool closed_ = false;
};

void ScreenRecording::Run::closeStop() {
    std::lock_guard lock(m);
    stop = true;
    cv.notify_all();
}
void ScreenRecording::Run::closeDone() {
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
}
bool ScreenRecording::Run::waitStop(Clock::time_point until) {
    std::unique_lock lock(m);
    return cv.wait_until(lock, until, [&] { return stop; });
}
bool ScreenRecording::Run::waitDone(Clock::duration limit) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limit, [&] { return done; });
}

ScreenRecording::ScreenRecording(Options options) : options_(std::move(options)) {
    if (options_.tempRoot.empty()) {
        std::error_code ec;
        options_.tempRoot = fs::temp_directory_path(ec);
        if (ec) options_.tempRoot = "/tmp";
    }
}

ScreenRecording::~ScreenRecording() {
    cleanup();
}

fs::path ScreenRecording::folder() const {
    std::lock_guard lock(mu_);
    return dir_;
}

bool ScreenRecording::available() const {
    return options_.grabberExists;
}

Status ScreenRecording::start(const ScreenRecRequest& request) {
    if (!options_.grabberExists || !options_.newGrabber)
        return makeError(501, "screen recording needs a desktop with a display");
    auto made = options_.newGrabber(request);
    if (!made) return makeError(409, made.error().message);
    std::shared_ptr<ScreenGrabber> grabber(std::move(*made));

    std::unique_lock lock(mu_);
    if (running_) {
        lock.unlock();
        grabber->Close();
        return makeError(409, "already recording");
    }
    clearLocked();
    auto folder = makeRecordingFolder(options_.tempRoot);
    if (!folder) {
        lock.unlock();
        grabber->Close();
        return makeError(500, folder.error().message);
    }
    dir_ = *folder;
    running_ = true;
    paused_ = false;
    pausedD_ = {};
    started_ = Clock::now();
    run_ = std::make_shared<Run>();
    loop_ = std::thread([this, grabber, signals = run_, folder = dir_] { run(grabber, signals, folder); });
    lock.unlock();
    core::logLine("screen recording started");
    return {};
}

void ScreenRecording::pause() {
    std::lock_guard lock(mu_);
    if (!running_ || paused_) return;
    paused_ = true;
    pausedT_ = Clock::now();
}

void ScreenRecording::resume() {
    std::lock_guard lock(mu_);
    if (!running_ || !paused_) return;
    pausedD_ += Clock::now() - pausedT_;
    paused_ = false;
}

Result<StopSummary> ScreenRecording::stop() {
    std::unique_lock lock(mu_);
    if (!running_) return makeError(409, "not recording");
    const std::int64_t duration = elapsedLocked();
    std::shared_ptr<Run> signals = std::move(run_);
    std::thread thread = std::move(loop_);
    running_ = false;
    lock.unlock();

    signals->closeStop();
    finish(thread, *signals, Clock::duration::max());

    lock.lock();
    const StopSummary summary{duration, frames_.size(), w_, h_};
    lock.unlock();
    core::logf("screen recording stopped: {} pictures, {} ms", summary.frames, duration);
    return summary;
}

RecordingIndex ScreenRecording::index() const {
    std::lock_guard lock(mu_);
    return RecordingIndex{frames_, w_, h_, running_};
}

std::optional<fs::path> ScreenRecording::pictureFile(std::int64_t i) const {
    std::lock_guard lock(mu_);
    if (i < 0 || i >= static_cast<std::int64_t>(frames_.size()) || dir_.empty()) return std::nullopt;
    return dir_ / pictureFileName(i);
}

void ScreenRecording::discard() {
    std::lock_guard lock(mu_);
    if (running_) return;
    clearLocked();
}

void ScreenRecording::cleanup() {
    std::unique_lock lock(mu_);
    std::shared_ptr<Run> signals;
    std::thread thread;
    if (running_) {
        signals = std::move(run_);
        thread = std::move(loop_);
        running_ = false;
    }
    lock.unlock();
    // The loop is given a moment to finish, so that no encoder writes into the folder
    // while it is being removed.
    if (signals) {
        signals->closeStop();
        finish(thread, *signals, kCleanupWait);
    }
    lock.lock();
    clearLocked();
}

void ScreenRecording::finish(std::thread& thread, Run& signals, Clock::duration limit) {
    const bool done = limit == Clock::duration::max() ? signals.waitDone(24h) : signals.waitDone(limit);
    if (!thread.joinable()) return;
    if (done)
        thread.join();
    else
        thread.detach();
}

void ScreenRecording::clearLocked() {
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    dir_.clear();
    frames_.clear();
    w_ = h_ = 0;
}

std::int64_t ScreenRecording::elapsedLocked() const {
    return elapsedMs(started_, Clock::now(), paused_, pausedT_, pausedD_);
}

void ScreenRecording::run(std::shared_ptr<ScreenGrabber> grabber, std::shared_ptr<Run> signals,
                          fs::path folder) {
    WorkQueue queue;
    std::vector<std::thread> encoders;
    for (int i = 0; i < kEncoders; ++i)
        encoders.emplace_back([this, &queue, folder] { encode(queue, folder); });
    std::string fault;
    try {
        captureLoop(*grabber, *signals, queue);
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "unknown fault";
    }
    queue.close();
    for (auto& e : encoders) e.join();
    grabber->Close();
    if (!fault.empty()) core::logf("screen recording stopped: {}", fault);
    signals->closeDone();
}

void ScreenRecording::captureLoop(ScreenGrabber& grabber, Run& signals, WorkQueue& queue) {
    const auto period = options_.tick;
    Clock::time_point next = Clock::now() + period;
    std::uint64_t lastKey = 0;
    for (;;) {
        if (signals.waitStop(next)) return;
        // Ticks missed while busy are dropped, as a ticker does.
        const auto now = Clock::now();
        next += period;
        while (next <= now) next += period;
        {
            std::lock_guard lock(mu_);
            if (paused_) continue;
        }
        const auto grabStart = Clock::now();
        auto picture = grabber.Grab();
        const auto grabEnd = Clock::now();
        if (!picture || picture->width <= 0 || picture->height <= 0) continue;
        const std::uint64_t key = pictureKey(*picture);
        if (auto* stats = options_.stats) {
            ++stats->grabs;
            stats->grabNs += nanoseconds(grabEnd - grabStart);
            stats->keyNs += nanoseconds(Clock::now() - grabEnd);
        }
        std::lock_guard lock(mu_);
        if (!frames_.empty() && key == lastKey) {
            if (options_.stats) ++options_.stats->unchanged;
            continue;
        }
        const int width = picture->width, height = picture->height;
        if (!queue.tryPush(Job{static_cast<std::int64_t>(frames_.size()), std::move(*picture)})) {
            if (options_.stats) ++options_.stats->dropped;
            continue;
        }
        frames_.push_back(elapsedLocked());
        if (w_ == 0) {
            w_ = width;
            h_ = height;
        }
        lastKey = key;
    }
}

void ScreenRecording::encode(WorkQueue& queue, const fs::path& folder) {
    JpegEncoder encoder;
    while (auto job = queue.pop()) {
        if (options_.beforeEncode) options_.beforeEncode();
        std::FILE* file = platform::openStdioFile(folder / pictureFileName(job->i), "wb");
        if (!file) continue;
        const auto encodeStart = Clock::now();
        if (auto jpeg = encoder.encode(job->img, kJpegQuality))
            std::fwrite(jpeg->data(), 1, jpeg->size(), file);
        std::fclose(file);
        if (auto* stats = options_.stats) {
            ++stats->encoded;
            stats->encodeNs += nanoseconds(Clock::now() - encodeStart);
        }
    }
}

ScreenRecording& screenRecording() {
    static ScreenRecording recording([] {
        ScreenRecording::Options options;
        options.newGrabber = newScreenGrabber;
        options.grabberExists = screenGrabberExists();
        return options;
    }());
    return recording;
}

void screenRecCleanup() {
    screenRecording().cleanup();
}

}  // namespace screenrec
