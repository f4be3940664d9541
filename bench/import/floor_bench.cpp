// Where the import's time goes, in one process, for the floor that the end-to-end figures
// stand beside: taking the upload into fresh memory, unpacking a package alone, reading it
// (unpacking and parsing every section), building its page files (page documents and their
// DEFLATE), and writing those files into section folders and flushing them to the disk. With
// the page files built and written on a second core while the next section is read, an import
// cannot take less than taking the upload, plus the larger of reading and building + writing,
// plus the flush.
//   import_floor_bench FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import/page_file.h"
#include "onenote/cab.h"
#include "onenote/notebook.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Lets every section go as soon as it comes: reading alone.
class Discard final : public onenote::NotebookSink {
  public:
    Status begin(const std::string&) override { return {}; }
    Status section(onenote::NotebookSection) override { return {}; }
};

template <class F>
double medianSeconds(int runs, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Copies the upload into fresh memory in the pieces a connection hands over.
void fill(std::uint8_t* to, const std::string& from) {
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < from.size(); at += kPiece)
        std::memcpy(to + at, from.data() + at, std::min(kPiece, from.size() - at));
}

struct Written {
    double write = 0, flush = 0;
};

// Writes the page files, one folder per section, into a fresh folder beside `near`, then
// flushes them as the import does.
Written writeAndFlush(const std::vector<std::vector<std::string>>& sections, const fs::path& near) {
    const fs::path root = near.parent_path() / ".floor-bench-pages";
    std::error_code ec;
    fs::remove_all(root, ec);
    Written times;
    const auto start = Clock::now();
    std::vector<fs::path> written{root};
    (void)platform::makeFolder(root);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const fs::path folder = root / std::to_string(s);
        (void)platform::makeFolder(folder);
        written.push_back(folder);
        for (std::size_t p = 0; p < sections[s].size(); ++p) {
            const fs::path path = folder / (std::to_string(p) + ".jotwick");
            if (auto file = platform::NewFile::createExclusive(path)) {
                (void)file->write(sections[s][p]);
                (void)file->close();
                written.push_back(path);
            }
        }
    }
    times.write = secondsSince(start);
    const auto flushStart = Clock::now();
    (void)platform::syncPaths(written);
    times.flush = secondsSince(flushStart);
    fs::remove_all(root, ec);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const onenote::Span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        auto notebook = onenote::Import(argv[i], data);
        if (!notebook) {
            std::fprintf(stderr, "%s: %s\n", argv[i], notebook.error().message.c_str());
            continue;
        }
        const int runs = 3;
        // Fresh memory each time, as a new upload gets: page by page, and in large pages.
        const double smallPages = medianSeconds(runs, [&] {
            auto held = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
            fill(held.get(), bytes);
        });
        const double take = medianSeconds(runs, [&] {
            if (auto block = platform::LargeBlock::reserve(bytes.size())) fill(block->data(), bytes);
        });
        const double unpack = medianSeconds(runs, [&] {
            onenote::CabStream stream(data);
            if (!stream.open()) return;
            for (auto file = stream.next(); file && *file; file = stream.next()) {
            }
        });
        const double read = medianSeconds(runs, [&] {
            Discard sink;
            (void)onenote::ImportSections(argv[i], data, sink);
        });
        std::vector<std::vector<std::string>> pageFiles;
        const double build = medianSeconds(runs, [&] {
            pageFiles.clear();
            onenote_import::LeftOut leftOut;
            for (const auto& section : notebook->sections) {
                auto& files = pageFiles.emplace_back();
                for (const auto& page : section.pages)
                    if (auto built = onenote_import::buildJotwick(page, leftOut))
                        files.push_back(std::move(built->bytes));
            }
        });
        std::vector<Written> writes;
        for (int r = 0; r < runs; ++r) writes.push_back(writeAndFlush(pageFiles, fs::absolute(argv[i])));
        std::sort(writes.begin(), writes.end(), [](auto& a, auto& b) { return a.write < b.write; });
        const double write = writes[runs / 2].write;
        std::sort(writes.begin(), writes.end(), [](auto& a, auto& b) { return a.flush < b.flush; });
        const double flush = writes[runs / 2].flush;
        std::printf(
            "%s: taking the upload into fresh memory %.2f s (page by page %.2f s), unpacking %.2f s, "
            "reading (unpacking and parsing) %.2f s, building page files %.2f s, writing them %.2f s, "
            "flushing %.2f s\n",
            argv[i], take, smallPages, unpack, read, build, write, flush);
        const double twoCores = take + std::max(read, build + write) + flush;
        std::printf("  floor on two cores, before writing: %.2f s (%.2f x unpacking); on one core: %.2f s\n",
                    std::max(read, build), std::max(read, build) / unpack, read + build);
        std::printf("  FLOOR %s %.3f (taking + larger of reading and building + writing + flushing)\n",
                    fs::path(argv[i]).filename().c_str(), twoCores);
    }
}
