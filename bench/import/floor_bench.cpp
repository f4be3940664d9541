// Where the import's time goes, in one process, for the floor that the end-to-end figures
// stand beside: taking the upload into fresh memory, unpacking a package alone, reading it
// (unpacking and parsing every section), building its page files (page documents and their
// DEFLATE), and writing those files into section folders and flushing them to the disk. With
// the page files built and written on a second core while the next section is read, an import
// cannot take less than taking the upload, plus the larger of reading and building + writing,
// plus the flush. Beside it, in the same rounds, the standard tool's floor: gcab unpacking the
// package to disk, and the flush.
//   import_floor_bench FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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

double median(std::vector<double> times) {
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

// The standard tool's floor, measured between ours: unpacking the package to disk with gcab,
// then flushing what it wrote. Nothing when gcab cannot run on it.
std::optional<double> gcabSeconds(const fs::path& file) {
    const fs::path out = file.parent_path() / ".floor-bench-gcab";
    if (file.string().find('\'') != std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    const std::string command = "gcab -x -C '" + out.string() + "' '" + file.string() +
                                "' >/dev/null && sync -f '" + out.string() + "'";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = secondsSince(start);
    fs::remove_all(out, ec);
    if (status != 0) return std::nullopt;
    return seconds;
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
        const fs::path path = fs::absolute(argv[i]);
        std::vector<double> smallPages, take, unpack, read, build, write, flush, gcab;
        std::vector<std::vector<std::string>> pageFiles;
        // One of each per round, so that a busy moment of the machine falls on all of them.
        for (int r = 0; r < runs; ++r) {
            // Fresh memory each time, as a new upload gets: page by page, and in large pages.
            auto start = Clock::now();
            {
                auto held = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
                fill(held.get(), bytes);
            }
            smallPages.push_back(secondsSince(start));
            start = Clock::now();
            if (auto block = platform::LargeBlock::reserve(bytes.size())) fill(block->data(), bytes);
            take.push_back(secondsSince(start));
            start = Clock::now();
            {
                onenote::CabStream stream(data);
                if (stream.open())
                    for (auto file = stream.next(); file && *file; file = stream.next()) {
                    }
            }
            unpack.push_back(secondsSince(start));
            start = Clock::now();
            {
                Discard sink;
                (void)onenote::ImportSections(argv[i], data, sink);
            }
            read.push_back(secondsSince(start));
            start = Clock::now();
            pageFiles.clear();
            onenote_import::LeftOut leftOut;
            for (const auto& section : notebook->sections) {
                auto& files = pageFiles.emplace_back();
                for (const auto& page : section.pages)
                    if (auto built = onenote_import::buildJotwick(page, leftOut))
                        files.push_back(std::move(built->bytes));
            }
            build.push_back(secondsSince(start));
            const Written written = writeAndFlush(pageFiles, path);
            write.push_back(written.write);
            flush.push_back(written.flush);
            if (auto g = gcabSeconds(path)) gcab.push_back(*g);
        }
        const double t = median(take), u = median(unpack), rd = median(read), b = median(build),
                     w = median(write), f = median(flush);
        std::printf(
            "%s: taking the upload into fresh memory %.2f s (page by page %.2f s), unpacking %.2f s, "
            "reading (unpacking and parsing) %.2f s, building page files %.2f s, writing them %.2f s, "
            "flushing %.2f s\n",
            argv[i], t, median(smallPages), u, rd, b, w, f);
        std::printf("  floor on two cores, before writing: %.2f s (%.2f x unpacking); on one core: %.2f s\n",
                    std::max(rd, b), std::max(rd, b) / u, rd + b);
        const double floor = t + std::max(rd, b + w) + f;
        if (gcab.empty()) {
            std::printf("  floor with writing and flushing: %.2f s (gcab could not run)\n", floor);
        } else {
            const double g = median(gcab);
            std::printf(
                "ROW floor %-23s %8.2f s | gcab -x + sync %8.2f s | ratio %5.2f  (taking the upload, the "
                "larger "
                "of reading and building + writing, flushing: what no import on two cores beats)\n",
                path.filename().c_str(), floor, g, floor / g);
        }
    }
}
