// Throughput of Import (MB/s of upload) on every real sample file and package and on a large
// synthetic package, with the peak resident memory of reading it beside the input size. Each
// upload is measured in a child process of its own, so that its peak memory is its own.
//   onenote_import_bench [FILE...]   (default: the samples and the large package)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    // For a package: the reader beside only unpacking it (zlib inflating its MSZIP blocks),
    // paired and interleaved.
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "MSCF")) {
        std::vector<double> reads, unpacks;
        for (int i = 0; i < std::min(runs, 9); ++i) {
            auto start = std::chrono::steady_clock::now();
            (void)onenote::Import(file.filename().string(), bytes);
            reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            (void)onenote::ReadCab(bytes);
            unpacks.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(reads.begin(), reads.end());
        std::sort(unpacks.begin(), unpacks.end());
        const double read = reads[reads.size() / 2], unpack = unpacks[unpacks.size() / 2];
        std::printf(
            "ROW reader alone, %-20s %9.2f ms | unpacking MSZIP %9.2f ms | ratio %5.2f | target <= 1.30\n",
            file.filename().c_str(), read * 1e3, unpack * 1e3, read / unpack);
    }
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
