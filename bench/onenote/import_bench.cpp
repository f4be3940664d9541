// Throughput of Import (MB/s of upload) on every real sample file and package and on a large
// synthetic package, with the peak resident memory of reading it beside the input size. Each
// upload is measured in a child process of its own, so that its peak memory is its own. For a
// package, the reader is also measured beside zlib inflating the same MSZIP blocks (the ROW line).
//   onenote_import_bench [FILE...]   (default: the samples and the large package)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "onenote/cab.h"
#include "onenote/notebook.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> out(fs::file_size(p));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

struct Times {
    double wall = 0, cpu = 0;
};

// Wall-clock and processor time of f; the processor time is what the machine's other work
// disturbs least.
template <class F>
Times timed(F&& f) {
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
            static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

Times median(std::vector<Times> runs) {
    Times m;
    std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.wall < b.wall; });
    m.wall = runs[runs.size() / 2].wall;
    std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.cpu < b.cpu; });
    m.cpu = runs[runs.size() / 2].cpu;
    return m;
}

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n && at + i < b.size(); ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// The reference: zlib inflating every MSZIP block of a package, each with the last 32 KiB
// before it in its folder as the dictionary, into one buffer per folder of the folder's
// unpacked size. It is the least a reader does to get at the files; it checks nothing and
// keeps nothing. Returns the bytes unpacked.
std::uint64_t inflateBlocks(const std::vector<std::uint8_t>& cab) {
    const std::uint32_t folders = le(cab, 26, 2), flags = le(cab, 30, 2);
    std::size_t at = 36;
    std::uint32_t cbFolder = 0, cbData = 0;
    if (flags & 0x0004) {
        cbFolder = le(cab, 38, 1), cbData = le(cab, 39, 1);
        at = 40 + le(cab, 36, 2);
    }
    z_stream z{};
    inflateInit2(&z, -15);
    std::uint64_t total = 0;
    for (std::uint32_t f = 0; f < folders; ++f, at += 8 + cbFolder) {
        const std::uint32_t start = le(cab, at, 4), blocks = le(cab, at + 4, 2);
        if ((le(cab, at + 6, 2) & 0x0F) != 1) continue;
        std::size_t size = 0;
        for (std::size_t b = 0, p = start; b < blocks && p + 8 <= cab.size(); ++b) {
            size += le(cab, p + 6, 2);
            p += 8 + cbData + le(cab, p + 4, 2);
        }
        auto out = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        std::size_t done = 0;
        for (std::size_t b = 0, p = start; b < blocks && p + 8 <= cab.size(); ++b) {
            const std::uint32_t packed = le(cab, p + 4, 2), want = le(cab, p + 6, 2);
            const std::size_t data = p + 8 + cbData;
            p = data + packed;
            if (p > cab.size() || packed < 2) break;
            inflateReset(&z);
            const std::size_t keep = std::min<std::size_t>(done, 32768);
            if (keep > 0) inflateSetDictionary(&z, out.get() + done - keep, static_cast<uInt>(keep));
            z.next_in = const_cast<Bytef*>(cab.data() + data + 2);
            z.avail_in = packed - 2;
            z.next_out = out.get() + done;
            z.avail_out = want;
            int rc = Z_OK;
            while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
            done += want - z.avail_out;
        }
        total += done;
    }
    inflateEnd(&z);
    return total;
}

// For a package: the reader beside zlib inflating the same blocks (the reference), paired
// and interleaved, and the reader's own unpacking (ReadCab) for the split of its time.
void readerBesideInflating(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::vector<Times> reads, inflates, unpacks;
    std::uint64_t unpacked = 0;
    const int pairs = static_cast<int>(std::clamp<std::size_t>(400'000'000 / bytes.size(), 5, 9));
    for (int i = 0; i < pairs; ++i) {
        reads.push_back(timed([&] { (void)onenote::Import(file.filename().string(), bytes); }));
        inflates.push_back(timed([&] { unpacked = inflateBlocks(bytes); }));
        unpacks.push_back(timed([&] { (void)onenote::ReadCab(bytes); }));
    }
    const Times read = median(reads), inflate = median(inflates), unpack = median(unpacks);
    std::printf(
        "ROW reader alone, %-20s %8.0f ms (cpu %6.0f ms) | zlib inflating the same MSZIP blocks "
        "(%.0f MB) %8.0f ms (cpu %6.0f ms) | ratio %5.2f (cpu %5.2f) | target <= 1.30\n",
        file.filename().c_str(), read.wall * 1e3, read.cpu * 1e3, static_cast<double>(unpacked) / 1e6,
        inflate.wall * 1e3, inflate.cpu * 1e3, read.wall / inflate.wall, read.cpu / inflate.cpu);
    std::printf("    of which unpacking (ReadCab) %8.0f ms (cpu %6.0f ms), %d pairs\n", unpack.wall * 1e3,
                unpack.cpu * 1e3, pairs);
}

// Runs in the child: median time of repeated imports, then the peak memory of the process.
void measure(const fs::path& file) {
    auto bytes = readFile(file);
    double mb = static_cast<double>(bytes.size()) / 1e6;
    int runs = std::clamp(static_cast<int>(40 / std::max(mb, 0.01)), 3, 201);
    std::vector<double> times;
    std::string outcome;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto nb = onenote::Import(file.filename().string(), bytes);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::size_t pages = 0;
        if (nb)
            for (const auto& s : nb->sections) pages += s.pages.size();
        outcome = nb ? std::to_string(nb->sections.size()) + " sections, " + std::to_string(pages) +
                           " pages, " + std::to_string(nb->warnings.size()) + " warnings"
                     : nb.error().message;
    }
    std::sort(times.begin(), times.end());
    double t = times[times.size() / 2];
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%-36s %9.2f MB %4d runs %9.2f ms %8.1f MB/s  peak RSS %8.1f MB  %s\n",
                file.filename().c_str(), mb, runs, t * 1e3, mb / t, static_cast<double>(ru.ru_maxrss) / 1024,
                outcome.c_str());
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "MSCF"))
        readerBesideInflating(file, bytes);
}

// A cabinet bomb of about 3 MB: one folder of 65,535 MSZIP blocks that each unpack 32 KiB of
// zeros, 2.1 GB in all. Reading it must be refused with little memory: its peak beside the
// upload's size.
void measureBomb() {
    std::vector<std::uint8_t> block(64);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> zeros(32768);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FINISH);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    block.insert(block.begin(), {'C', 'K'});
    const auto put = [](std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const int folders = 1;
    const std::size_t filesAt = 36 + 8 * folders, dataAt = filesAt + folders * 23;
    std::vector<std::uint8_t> cab = {'M', 'S', 'C', 'F'};
    put(cab, 0, 4), put(cab, 0, 4), put(cab, 0, 4), put(cab, filesAt, 4), put(cab, 0, 4);
    put(cab, 0x0103, 2), put(cab, folders, 2), put(cab, folders, 2), put(cab, 0, 6);
    const std::size_t folderBytes = 65535 * (8 + block.size());
    for (int f = 0; f < folders; ++f)
        put(cab, dataAt + f * folderBytes, 4), put(cab, 65535, 2), put(cab, 1, 2);
    for (int f = 0; f < folders; ++f) {
        put(cab, 65535u * 32768u, 4), put(cab, 0, 4), put(cab, f, 2), put(cab, 0, 6);
        const std::string name = "Bomb" + std::to_string(f) + ".one";
        cab.insert(cab.end(), name.begin(), name.end());
        cab.push_back(0);
    }
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < 65535; ++i) {
            put(cab, 0, 4), put(cab, block.size(), 2), put(cab, 32768, 2);
            cab.insert(cab.end(), block.begin(), block.end());
        }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto nb = onenote::Import("Bomb.onepkg", cab);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double upload = static_cast<double>(cab.size()) / 1e6;
    const double peak = static_cast<double>(ru.ru_maxrss) * 1024 / 1e6;
    std::printf("ROW bomb peak memory, %.1f MB package %9.1f MB | upload %8.1f MB | ratio %5.2f | %s\n",
                upload, peak, upload, peak / upload, nb ? "read" : nb.error().message.c_str());
}

void inChild(const fs::path& file) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        measure(file);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// A package of the sample notebook's sections repeated until it holds at least 100 MB,
// written by gcab with MSZIP compression.
fs::path largePackage(const fs::path& notebook) {
    fs::path dir = fs::temp_directory_path() / "onenote-import-bench";
    fs::path cab = dir / "Large.onepkg";
    if (fs::exists(cab) && fs::file_size(cab) >= 100'000'000) return cab;
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    std::vector<fs::path> sections;
    for (const auto& e : fs::recursive_directory_iterator(notebook))
        if (e.path().extension() == ".one" && e.path().string().find("RecycleBin") == std::string::npos)
            sections.push_back(e.path());
    std::sort(sections.begin(), sections.end());
    std::uintmax_t total = 0;
    for (int copy = 0; total < 100'000'000 * 11 / 10; ++copy)
        for (std::size_t i = 0; i < sections.size(); ++i) {
            fs::path to = dir / "in" /
                          ("Copy " + std::to_string(copy) + "." + std::to_string(i) + " " +
                           sections[i].filename().string());
            fs::copy_file(sections[i], to);
            total += fs::file_size(to);
        }
    std::string cmd = "cd '" + (dir / "in").string() + "' && gcab -c -z ../Large.onepkg *.one";
    for (int tries = 0; tries < 2; ++tries) {
        if (std::system(cmd.c_str()) != 0) return {};
        if (fs::file_size(cab) >= 100'000'000) break;
        // Compression made it smaller than wanted: add the same sections again.
        for (const auto& e : std::vector<fs::directory_entry>(fs::directory_iterator(dir / "in"), {}))
            fs::copy_file(e.path(), e.path().parent_path() / ("again " + e.path().filename().string()));
        fs::remove(cab);
    }
    fs::remove_all(dir / "in");
    return cab;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        fs::path root = fs::path(SKEIN_FIXTURES_DIR) / "onenote";
        if (!fs::is_directory(root)) {
            std::fprintf(stderr, "no sample files at %s\n", root.c_str());
            return 1;
        }
        for (const char* dir : {"desktop", "onedrive", "notebook", "packages"})
            for (const auto& e : fs::recursive_directory_iterator(root / dir))
                if (e.is_regular_file()) files.push_back(e.path());
        if (fs::path large = largePackage(root / "notebook"); !large.empty()) files.push_back(large);
    }
    for (const auto& f : files) inChild(f);
    std::fflush(stdout);
    if (fork() == 0) {
        measureBomb();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    wait(&status);
    return 0;
}
