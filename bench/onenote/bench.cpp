// Parse throughput of ParseStore + ParseSection on real files, beside the time it takes
// just to read the same file into memory. Each figure is the median of repeated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "onenote/model.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> out(fs::file_size(p));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

template <class F>
double medianSeconds(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void bench(const fs::path& file) {
    auto bytes = readFile(file);
    double mb = static_cast<double>(bytes.size()) / 1e6;
    int runs = std::clamp(static_cast<int>(20 / std::max(mb, 0.01)), 11, 301);
    std::size_t sink = 0;
    double read = medianSeconds(runs, [&] { sink += readFile(file).size(); });
    std::string outcome;
    double parse = medianSeconds(runs, [&] {
        auto store = onenote::ParseStore(bytes);
        if (!store) {
            outcome = store.error().message;
            return;
        }
        auto section = onenote::ParseSection(*store, file.filename().string());
        outcome = section ? std::to_string(section->pages.size()) + " pages" : section.error().message;
    });
    std::printf("%-34s %9.1f KB %5d runs  parse %8.3f ms %8.1f MB/s  read %7.3f ms %8.1f MB/s  %s\n",
                file.filename().c_str(), static_cast<double>(bytes.size()) / 1024, runs, parse * 1e3,
                mb / parse, read * 1e3, mb / read, outcome.c_str());
    if (sink == 0) std::printf("(empty)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        fs::path dir = fs::path(SKEIN_FIXTURES_DIR) / "onenote" / "desktop";
        if (!fs::is_directory(dir)) {
            std::fprintf(stderr, "no sample files at %s\n", dir.c_str());
            return 1;
        }
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
    }
    for (const auto& f : files) bench(f);
    return 0;
}
