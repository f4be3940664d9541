// Search over a store of 50 notebooks x 20 sections x 50 pages, each page with text boxes
// of made-up words. Prints the first query's time (the index built from nothing, and after
// a restart from the saved index file) beside reading every page file's bytes once, the
// growth of both from a tenth of the store, and later queries beside one stat of every
// page file (what a refresh by file times alone would cost), all measured in the same run.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "json/writer.h"
#include "pagefile/write.h"
#include "platform/files.h"
#include "search/index.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNotebooks = 50, kSections = 20, kPages = 50;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process in milliseconds: on a shared, busy machine wall-clock
// times stretch with the load; this much less.
double cpuMs() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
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
    return *pagefile::writeDocument(doc.str(), 6);
}

std::vector<fs::path> makeStore(const fs::path& root, int notebooks = kNotebooks) {
    std::vector<fs::path> files;
    const bool made = fs::exists(root / ".complete");
    std::mt19937 random(17);
    auto start = Clock::now();
    for (int n = 0; n < notebooks; ++n) {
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

// Wall-clock and processor time of one run of `work`.
struct Timing {
    double wall, cpu;
};
template <class Work>
Timing timed(Work work) {
    auto start = Clock::now();
    double cpu = cpuMs();
    work();
    return {msSince(start), cpuMs() - cpu};
}

void printLine(const char* what, Timing ours, const char* reference, Timing theirs) {
    std::printf("%-44s %8.1f ms (cpu %8.1f)   %-20s %8.1f ms (cpu %8.1f)   ratio %.2f (cpu %.2f)\n", what,
                ours.wall, ours.cpu, reference, theirs.wall, theirs.cpu, ours.wall / theirs.wall,
                ours.cpu / theirs.cpu);
}

// Every page file's bytes read once, one after the other (what `cat` of them all does).
Timing readEvery(const std::vector<fs::path>& files, std::size_t* bytes = nullptr) {
    std::size_t total = 0;
    Timing t = timed([&] {
        for (const fs::path& file : files) total += platform::readWholeFile(file).value_or("").size();
    });
    if (bytes) *bytes = total;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::absolute(argc > 1 ? argv[1] : "work");
    fs::path root = work / "Notebooks";
    std::vector<fs::path> files = makeStore(root);
    const fs::path smallRoot = work / "Small" / "Notebooks";
    std::vector<fs::path> smallFiles = makeStore(smallRoot, kNotebooks / 10);

    // Reference for the first query: every page file's bytes read once.
    std::size_t bytes = 0;
    Timing readAll = readEvery(files, &bytes);
    std::printf("store: %zu page files, %.1f MB\n", files.size(), bytes / 1e6);

    const std::string rare = vocabulary()[5];
    std::vector<search::Hit> hits;
    {
        search::StoreIndex small;
        Timing readSmall = readEvery(smallFiles);
        Timing smallCold = timed([&] { hits = small.search(smallRoot, search::Query(rare), 50); });
        printLine("first query, a tenth of the store", smallCold, "reading every file", readSmall);
        search::StoreIndex large;
        Timing cold = timed([&] { hits = large.search(root, search::Query(rare), 50); });
        std::printf("growth from %zu to %zu pages: first query x%.1f, reading every file x%.1f\n",
                    smallFiles.size(), files.size(), cold.wall / smallCold.wall,
                    readAll.wall / readSmall.wall);
    }

    // The index kept in a file, as the program keeps it in App Files.
    const fs::path indexFile = work / "Search index";
    fs::remove(indexFile);
    auto withFile = [&] { return std::make_unique<search::StoreIndex>([&] { return indexFile; }); };
    std::unique_ptr<search::StoreIndex> first = withFile();
    Timing cold = timed([&] { hits = first->search(root, search::Query(rare), 50); });
    std::printf("(first query read %zu files, %zu hits)\n", first->lastReads(), hits.size());
    printLine("first query (index built from the files)", cold, "reading every file", readAll);
    first->waitForSave();
    first.reset();
    std::unique_ptr<search::StoreIndex> restarted = withFile();
    Timing again = timed([&] { hits = restarted->search(root, search::Query(rare), 50); });
    std::printf("(first query after a restart read %zu files, %zu hits)\n", restarted->lastReads(),
                hits.size());
    printLine("first query after a restart (index file)", again, "reading every file", readAll);
    search::StoreIndex& index = *restarted;

    // Reference for later queries: one stat of every page file.
    Timing statAll = timed([&] {
        for (const fs::path& file : files) {
            struct stat info {};
            (void)::stat(file.c_str(), &info);
        }
    });
    for (const std::string& query : {rare, std::string("note"), std::string("kalomi"),
                                     std::string("stovaex drinutor"), std::string("page 7")}) {
        std::vector<Timing> runs;
        for (int i = 0; i < 15; ++i)
            runs.push_back(timed([&] { hits = index.search(root, search::Query(query), 50); }));
        std::sort(runs.begin(), runs.end(), [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
        const std::string what = "later query \"" + query + "\" (" + std::to_string(hits.size()) + " hits)";
        printLine(what.c_str(), runs[runs.size() / 2], "stat of every file", statAll);
    }
    return 0;
}
