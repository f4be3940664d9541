// Sync merge benchmark: two versions of a page of 5,000 strokes, each of which erased and
// added some strokes since their common base, merged three ways; timed beside reading the
// two page files' documents (readDocument) in the same run, the least a fold does before
// it merges. Prints the median of each, the ratio, and the merge's target (under 100 ms).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pagefile/read.h"
#include "pagefile/write.h"
#include "sync/merge.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrokes = 5000, kPoints = 40, kRuns = 15;

// A coordinate as the page writes one: two decimals, in the shortest form.
std::string number(double value) {
    char buffer[32];
    return std::string(buffer,
                       std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 100) / 100).ptr);
}

// A stroke as the page writes one: a colour, a width and points with pressure.
std::string stroke(std::mt19937& random) {
    std::uniform_real_distribution<double> at(0, 800);
    std::string text = R"({"color":"#1f3a93","opacity":1,"points":[)";
    double x = at(random), y = at(random);
    for (int p = 0; p < kPoints; ++p) {
        x += at(random) / 100;
        y += at(random) / 100;
        text +=
            (p ? "," : "") + std::string(R"({"x":)") + number(x) + R"(,"y":)" + number(y) + R"(,"p":0.5})";
    }
    return text + R"(],"size":2,"smooth":true})";
}

std::string document(const std::vector<std::string>& strokes) {
    std::string text = R"({"blankPageCount":1,"currentPage":0,"paperStyle":"blank","strokesByPage":[[)";
    for (std::size_t i = 0; i < strokes.size(); ++i) text += (i ? "," : "") + strokes[i];
    return text + R"(]],"version":1})";
}

// A side's version: some strokes of the base erased, some new ones added at the end and
// in between.
std::vector<std::string> edited(std::vector<std::string> strokes, std::mt19937& random, int erase, int add) {
    for (int i = 0; i < erase; ++i) strokes.erase(strokes.begin() + random() % strokes.size());
    for (int i = 0; i < add; ++i)
        strokes.insert(strokes.begin() + random() % (strokes.size() + 1), stroke(random));
    return strokes;
}

double medianMillis(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    std::mt19937 random(1);
    std::vector<std::string> base;
    for (int i = 0; i < kStrokes; ++i) base.push_back(stroke(random));
    const std::string baseDoc = document(base), oursDoc = document(edited(base, random, 150, 200)),
                      theirsDoc = document(edited(base, random, 100, 250));
    const std::string oursFile = pagefile::writeDocument(oursDoc).value(),
                      theirsFile = pagefile::writeDocument(theirsDoc).value();

    std::size_t sink = 0;
    const double read = medianMillis([&] {
        sink += pagefile::readDocument(oursFile).value().size() +
                pagefile::readDocument(theirsFile).value().size();
    });
    filesync::MergeSummary summary;
    const double merge = medianMillis([&] {
        Result<filesync::MergedDocument> merged = filesync::mergeDocuments(baseDoc, oursDoc, theirsDoc);
        sink += merged.value().document.size();
        summary = merged->summary;
    });
    const double mergeAndWrite = medianMillis([&] {
        sink +=
            pagefile::writeDocument(filesync::mergeDocuments(baseDoc, oursDoc, theirsDoc).value().document)
                .value()
                .size();
    });
    std::printf("page: %d strokes of %d points, documents of %.1f MB (%.1f MB as page files)\n", kStrokes,
                kPoints, oursDoc.size() / 1e6, oursFile.size() / 1e6);
    std::printf("%s\n", filesync::describeMerge("the copy", summary).c_str());
    std::printf("%-34s %8.2f ms\n", "read both page files (reference)", read);
    std::printf("%-34s %8.2f ms  %5.2fx the reading  (target: under 100 ms)\n", "three-way merge", merge,
                merge / read);
    std::printf("%-34s %8.2f ms  %5.2fx the reading\n", "merge and write the page file", mergeAndWrite,
                mergeAndWrite / read);
    return sink == 0;
}
