// Search over a store of 50 notebooks x 20 sections x 50 pages, each page with text boxes
// of made-up words. Prints the first query's time (the index built from nothing) beside
// reading every page file's bytes once, and later queries beside one stat of every page
// file (what a refresh by file times alone would cost), both measured in the same run.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "import/zip_writer.h"
#include "json/writer.h"
#include "platform/files.h"
#include "search/index.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNotebooks = 50, kSections = 20, kPages = 50;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        const char* syllables[] = {"ka",  "lo",  "mi", "ren", "sto", "va",
                                   "dri", "pel", "nu", "tor", "ex",  "qua"};
        for (const char* a : syllables)
            for (const char* b : syllables)
                for (const char* c : syllables) w.push_back(std::string(a) + b + c);
        return w;
    }();
    return words;
}

std::string pageFile(std::mt19937& random, int page) {
    const auto& words = vocabulary();
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    json::Writer doc;
    doc.beginObject().field("version", 1).key("strokesByPage").beginArray().beginArray();
    doc.beginObject().field("shape", "freehand").key("points").beginArray();
    for (int i = 0; i < 40; ++i) doc.beginObject().field("x", 700 + i * 3).field("y", 700 + i).endObject();
    doc.endArray().endObject();
    for (int box = 0; box < 4; ++box) {
        std::string text = "Note " + std::to_string(page) + ":";
        for (int i = 0; i < 30; ++i) text += (i % 10 == 9 ? "\n" : " ") + words[pick(random)];
        doc.beginObject().field("shape", "text").field("text", text).field("fontSize", 33).endObject();
    }
    doc.endArray().endArray().endObject();
    return *onenote_import::zipSingleEntry("strokes.json", doc.str(), 6);
}

std::vector<fs::path> makeStore(const fs::path& root) {
    std::vector<fs::path> files;
    const bool made = fs::exists(root / ".complete");
    std::mt19937 random(17);
    auto start = Clock::now();
    for (int n = 0; n < kNotebooks; ++n) {
        for (int s = 0; s < kSections; ++s) {
            fs::path section = root / ("Notebook " + std::to_string(n)) / ("Section " + std::to_string(s));
            if (!made) fs::create_directories(section);
            for (int p = 0; p < kPages; ++p) {
                fs::path file = section / ("Page " + std::to_string(p) + ".jotwick");
                if (!made) std::ofstream(file, std::ios::binary) << pageFile(random, p);
                files.push_back(file);
            }
        }
    }
    if (!made) {
        std::ofstream(root / ".complete") << "ok";
        std::printf("made the store: %zu page files in %.1f s\n", files.size(), msSince(start) / 1000);
    }
    return files;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = fs::absolute(argc > 1 ? argv[1] : "work") / "Notebooks";
    std::vector<fs::path> files = makeStore(root);

    // Reference for the first query: every page file's bytes read once.
    auto start = Clock::now();
    std::size_t bytes = 0;
    for (const fs::path& file : files) bytes += platform::readWholeFile(file).value_or("").size();
    const double readAll = msSince(start);

    search::StoreIndex index;
    const std::string rare = vocabulary()[5];
    start = Clock::now();
    std::vector<search::Hit> hits = index.search(root, search::queryWords(rare), 50);
    const double cold = msSince(start);
    const std::size_t reads = index.lastReads();

    // Reference for later queries: one stat of every page file.
    start = Clock::now();
    std::size_t regular = 0;
    for (const fs::path& file : files) {
        struct stat info {};
        regular += ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    const double statAll = msSince(start);

    std::printf("store: %zu page files, %.1f MB\n", files.size(), bytes / 1e6);
    std::printf(
        "first query (index built, %zu files read, %zu hits): %8.1f ms   reading every file: %8.1f ms   "
        "ratio %.2f\n",
        reads, hits.size(), cold, readAll, cold / readAll);
    const char* queries[] = {"note", "kalomi", "stovaex drinutor", "page 7"};
    for (const char* query : {rare.c_str(), queries[0], queries[1], queries[2], queries[3]}) {
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            start = Clock::now();
            hits = index.search(root, search::queryWords(query), 50);
            times.push_back(msSince(start));
        }
        const double warm = median(times);
        std::printf(
            "later query %-18s (%2zu hits, %zu read): %6.1f ms   stat of every file: %6.1f ms   ratio %.2f\n",
            ("\"" + std::string(query) + "\"").c_str(), hits.size(), index.lastReads(), warm, statAll,
            warm / statAll);
    }
    (void)regular;
    return 0;
}
