// Where the import's time goes, in one process, for the floor that the end-to-end figures
// stand beside: unpacking a package alone, reading it (unpacking and parsing every section),
// and building its page files (page documents and their DEFLATE). With the page files built
// on a second core while the next section is read, an import cannot take less than the
// larger of reading and building, plus writing the files to the disk.
//   import_floor_bench FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "import/page_file.h"
#include "onenote/cab.h"
#include "onenote/notebook.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        const double build = medianSeconds(runs, [&] {
            onenote_import::LeftOut leftOut;
            for (const auto& section : notebook->sections)
                for (const auto& page : section.pages) (void)onenote_import::buildJotwick(page, leftOut);
        });
        std::printf(
            "%s: unpacking %.2f s, reading (unpacking and parsing) %.2f s, building page files %.2f s\n",
            argv[i], unpack, read, build);
        std::printf("  floor on two cores, before writing: %.2f s (%.2f x unpacking); on one core: %.2f s\n",
                    std::max(read, build), std::max(read, build) / unpack, read + build);
    }
}
