// Folder watch benchmark (Linux): 50,000 page files in 1,000 section folders, watched while
// nothing changes. Prints the process's CPU time over the idle span with the watch beside
// the same span without it, the memory the watch took (growth of the resident set) beside
// the tree's size on disk, the time to start watching beside one walk over the tree (what a
// comparison of listings costs each time), and the time from a file's write to its report.
// The same for the watch that compares listings (every 3 s), for the places that cannot be
// watched.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_watch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kNotebooks = 50, kSections = 20, kPages = 50;  // 1,000 sections, 50,000 pages

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The process's CPU time, all threads, in seconds.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The resident set in MiB.
double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

fs::path pagePath(const fs::path& root, int n, int s, int p) {
    return root / ("Notebook " + std::to_string(n)) / ("Section " + std::to_string(s)) /
           ("Page " + std::to_string(p) + ".jotwick");
}

void makeTree(const fs::path& root) {
    const std::string content(2048, 'x');
    for (int n = 0; n < kNotebooks; ++n)
        for (int s = 0; s < kSections; ++s) {
            fs::create_directories(pagePath(root, n, s, 0).parent_path());
            for (int p = 0; p < kPages; ++p)
                std::ofstream(pagePath(root, n, s, p), std::ios::binary) << content;
        }
}

// One walk over the tree with each entry's size and time, as `du` or `find -ls` does; gives the
// bytes on disk it counted.
std::uintmax_t walk(const fs::path& root) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::error_code ec;
        if (!entry.is_directory(ec)) bytes += entry.file_size(ec);
        (void)entry.last_write_time(ec);
    }
    return bytes;
}

// CPU time used over an idle span, as a share of one core.
double idleShare(std::chrono::seconds span) {
    const double before = cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    return (cpuSeconds() - before) / seconds(Clock::now() - start);
}

struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<fs::path> paths;
    void take(const platform::FolderChanges& c) {
        std::lock_guard lock(mutex);
        paths.insert(paths.end(), c.paths.begin(), c.paths.end());
        arrived.notify_all();
    }
    // Seconds from now, a write of `file`, to its report.
    double latency(const fs::path& file) {
        {
            std::lock_guard lock(mutex);
            paths.clear();
        }
        const auto start = Clock::now();
        std::ofstream(file, std::ios::binary) << "changed";
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, 30s,
                         [&] { return std::find(paths.begin(), paths.end(), file) != paths.end(); });
        return seconds(Clock::now() - start);
    }
};

void measure(const char* name, const fs::path& root, platform::FolderWatchOptions options,
             std::chrono::seconds idle, double baseShare) {
    Reports reports;
    const double memoryBefore = residentMiB();
    const auto start = Clock::now();
    auto watch = platform::FolderWatch::start(
        root, [&](const platform::FolderChanges& c) { reports.take(c); }, options);
    if (!watch) {
        std::printf("%s: cannot watch: %s\n", name, watch.error().message.c_str());
        return;
    }
    const double startTime = seconds(Clock::now() - start);
    std::this_thread::sleep_for(200ms);
    const double memory = residentMiB() - memoryBefore;
    const double share = idleShare(idle);
    std::vector<double> latencies;
    for (int i = 0; i < 9; ++i) latencies.push_back(reports.latency(pagePath(root, i * 5, i, i)));
    std::sort(latencies.begin(), latencies.end());
    std::printf("%s%s\n", name, (*watch)->polling() ? " (comparing listings)" : "");
    std::printf("  start:            %8.3f s\n", startTime);
    std::printf("  idle CPU:         %8.3f %% of a core   (without a watch: %.3f %%; target under 1 %%)\n",
                share * 100, baseShare * 100);
    std::printf("  memory taken:     %8.1f MiB           (target under 50 MiB)\n", memory);
    std::printf("  write to report:  %8.0f ms median, %.0f ms slowest (settle %lld ms)\n",
                latencies[4] * 1000, latencies.back() * 1000, static_cast<long long>(options.settle.count()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds idle(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    const fs::path root = fs::temp_directory_path() / ("skein-watch-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    std::printf("making %d pages in %d sections...\n", kNotebooks * kSections * kPages,
                kNotebooks * kSections);
    makeTree(root);

    const auto walkStart = Clock::now();
    const std::uintmax_t bytes = walk(root);
    const double walkTime = seconds(Clock::now() - walkStart);
    std::printf("reference\n");
    std::printf("  tree:             %8.1f MiB of files\n", static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::printf("  one walk:         %8.3f s (each entry's size and time)\n", walkTime);
    const double baseShare = idleShare(idle);
    std::printf("  idle CPU:         %8.3f %% of a core over %lld s, no watch\n", baseShare * 100,
                static_cast<long long>(idle.count()));

    measure("system watch", root, {}, idle, baseShare);
    platform::FolderWatchOptions listings;
    listings.forcePolling = true;
    measure("listings every 3 s or more", root, listings, idle, baseShare);

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
