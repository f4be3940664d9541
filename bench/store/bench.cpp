// Store benchmark: builds a large store (50 notebooks x 20 sections x 50 pages, with
// ".order" files at every level), serves it in-process, and prints the latency of
// "/api/tree" and the throughput of "/api/save" and "/api/read" for 1 MiB and 100 MiB
// pages, each beside the time `cp` takes for the same bytes in the same folder. Saves
// are flushed to the disk before they count as done, so "cp + sync" is their peer.
// Requests go through the program's own client and, for comparison, through curl
// (whose times include starting the process).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/access.h"
#include "core/folders.h"
#include "http/client.h"
#include "http/router.h"
#include "http/server.h"
#include "store/handlers.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNotebooks = 50, kSections = 20, kPages = 50;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median, least and greatest of `runs` timings of `work`, in milliseconds.
struct Timing {
    double median, min, max;
};
Timing measure(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(millisSince(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

std::string orderOf(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const auto& name : names) text += (text.size() > 1 ? ",\"" : "\"") + name + "\"";
    return text + "]";
}

// Page names in reverse, so that the order files really reorder.
std::vector<std::string> names(const char* format, int count) {
    std::vector<std::string> list;
    for (int i = count; i >= 1; --i) list.push_back(fmt::format(fmt::runtime(format), i));
    return list;
}

void buildStore(const fs::path& root) {
    const std::string page(256, 'p');
    std::ofstream(root / ".order") << orderOf(names("Notebook {}", kNotebooks));
    for (const auto& notebook : names("Notebook {}", kNotebooks)) {
        fs::create_directories(root / notebook);
        std::ofstream(root / notebook / ".order") << orderOf(names("Section {}", kSections));
        for (const auto& section : names("Section {}", kSections)) {
            fs::path folder = root / notebook / section;
            fs::create_directories(folder);
            std::vector<std::string> pages = names("Page {}.jotwick", kPages);
            std::ofstream(folder / ".order") << orderOf(pages);
            for (const auto& name : pages) std::ofstream(folder / name) << page;
        }
    }
}

http::ClientResponse fetchOrDie(std::uint16_t port, std::string method, std::string target,
                                std::string body = {}) {
    http::ClientRequest request;
    request.method = std::move(method);
    request.port = port;
    request.target = std::move(target);
    request.body = std::move(body);
    request.timeout = std::chrono::minutes(5);
    Result<http::ClientResponse> response = http::fetch(request);
    if (!response || response->status != 200) {
        std::fprintf(stderr, "request %s failed: %s\n", request.target.c_str(),
                     response ? response->body.c_str() : response.error().message.c_str());
        std::exit(1);
    }
    return std::move(*response);
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string rate(std::size_t bytes, double millis) {
    return fmt::format("{:8.1f} MiB/s", bytes / (1024.0 * 1024.0) / (millis / 1000.0));
}

void benchPage(std::uint16_t port, const fs::path& work, std::size_t bytes, int runs) {
    const std::string body(bytes, 'x');
    const std::string label = fmt::format("{} MiB", bytes >> 20);
    const std::string target =
        "?notebook=Bench&section=Pages&file=" + std::to_string(bytes >> 20) + "MiB.jotwick";
    fs::path stored = work / "Notebooks/Bench/Pages" / (std::to_string(bytes >> 20) + "MiB.jotwick");
    fs::path source = work / "source.bin";
    std::ofstream(source, std::ios::binary) << body;
    std::string copy = fmt::format("cp '{}' '{}'", source.string(), (work / "copy.bin").string());

    Timing save = measure(runs, [&] { fetchOrDie(port, "POST", "/api/save" + target, body); });
    Timing read = measure(runs, [&] {
        if (fetchOrDie(port, "GET", "/api/read" + target).body.size() != bytes) std::exit(1);
    });
    // The same requests from curl, to tell the server's share from the in-process client's.
    std::string url = fmt::format("http://127.0.0.1:{}", port);
    Timing curlSave = measure(runs, [&] {
        run(fmt::format("curl -sf -o /dev/null --data-binary '@{}' '{}/api/save{}'", source.string(), url,
                        target));
    });
    Timing curlRead =
        measure(runs, [&] { run(fmt::format("curl -sf -o /dev/null '{}/api/read{}'", url, target)); });
    Timing cp = measure(runs, [&] { run(copy); });
    Timing cpSync =
        measure(runs, [&] { run(copy + fmt::format(" && sync '{}'", (work / "copy.bin").string())); });
    Timing cpRead = measure(runs, [&] { run(fmt::format("cp '{}' /dev/null", stored.string())); });

    auto line = [&](const char* what, const Timing& t) {
        std::printf("  %-28s median %9.2f ms  %s  (min %.2f, max %.2f, %d runs)\n", what, t.median,
                    rate(bytes, t.median).c_str(), t.min, t.max, runs);
    };
    std::printf("%s page\n", label.c_str());
    line("save", save);
    line("save, curl as the client", curlSave);
    line("cp to the same folder", cp);
    line("cp + sync of the copy", cpSync);
    line("read", read);
    line("read, curl as the client", curlRead);
    line("cp of the page to /dev/null", cpRead);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::absolute(argc > 1 ? argv[1] : "store-bench-work");
    fs::remove_all(work);
    fs::create_directories(work / "Notebooks");
    fs::create_directories(work / "App Files");
    core::setExeDir(work);

    auto start = Clock::now();
    buildStore(work / "Notebooks");
    std::printf("built %d notebooks x %d sections x %d pages in %.0f ms (%s)\n", kNotebooks, kSections,
                kPages, millisSince(start), work.c_str());

    http::Router router;
    router.handle("/api/tree", core::requireAuth(store::handleTree));
    router.handle("/api/save", core::requireAuth(store::handleSave));
    router.handle("/api/read", core::requireAuth(store::handleRead));
    Result<http::Listener> listener = http::Listener::bind("127.0.0.1", 0);
    if (!listener) return std::fprintf(stderr, "bind: %s\n", listener.error().message.c_str()), 1;
    std::uint16_t port = listener->port();
    core::setServedPort(port);
    http::Server server([&](http::Request& req, http::Response& res) { router.dispatch(req, res); });
    std::thread serving([&, l = std::move(*listener)]() mutable { (void)server.serve(std::move(l)); });

    std::size_t treeBytes = fetchOrDie(port, "GET", "/api/tree").body.size();  // warms the folder cache
    constexpr int kTreeRuns = 21;
    Timing tree = measure(kTreeRuns, [&] { fetchOrDie(port, "GET", "/api/tree"); });
    std::printf("/api/tree (%d pages, %zu-byte answer): median %.1f ms (min %.1f, max %.1f, %d requests)\n",
                kNotebooks * kSections * kPages, treeBytes, tree.median, tree.min, tree.max, kTreeRuns);

    benchPage(port, work, std::size_t{1} << 20, 21);
    benchPage(port, work, std::size_t{100} << 20, 5);

    server.shutdown(std::chrono::milliseconds(2000));
    serving.join();
    fs::remove_all(work);
    return 0;
}
