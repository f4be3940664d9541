// Store benchmark: builds a large store (50 notebooks x 20 sections x 50 pages, with
// ".order" files at every level), serves it in-process, and prints the latency of
// "/api/tree" and the throughput of "/api/save" and "/api/read" for 1 MiB and 100 MiB
// pages, each beside the time `cp` takes for the same bytes in the same folder. Saves
// are flushed to the disk before they count as done, so "cp + sync" is their peer; the
// 100 MiB save is also shown beside a minimal server that stores the same body received
// over loopback, the floor of any save ("save" as the second argument measures only that).
// For the table rows saves and reads go through a bare socket client that sends the body
// straight from memory; the program's own client and curl (whose times include starting
// the process) are shown beside them. Reads are timed beside the same bytes sent over
// loopback by a minimal server that only calls sendfile(2) and read by the same bare
// client; "/api/tree" beside `find` over the same folders and beside the least any tree
// answer must do (listing the same folders and reading the same order files, in this
// process). Each table row ends with the ratio to its reference and the target ratio.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "store/tree.h"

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
Timing timingOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}
Timing measure(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(millisSince(start));
    }
    return timingOf(std::move(times));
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

// A minimal server on loopback: accepts `count` connections one after another and hands each
// to `answer`; then ends the connection as a server does, reading what the client still sends
// until it closes.
class LoopbackServer {
  public:
    LoopbackServer(int count, std::function<void(int client)> answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, count, answer = std::move(answer)] {
            for (int i = 0; i < count; ++i) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                answer(client);
                ::shutdown(client, SHUT_WR);
                char rest[4096];
                while (::recv(client, rest, sizeof rest, 0) > 0) {
                }
                ::close(client);
            }
        });
    }
    ~LoopbackServer() {
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Answers a request with the file at `path` through sendfile(2): the floor for handing a
// stored file to a local client.
void answerWithFile(int client, const fs::path& path) {
    char request[4096];
    (void)::recv(client, request, sizeof request, 0);
    const int file = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    ::fstat(file, &info);
    const std::string header =
        fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", info.st_size);
    (void)::send(client, header.data(), header.size(), 0);
    off_t offset = 0;
    while (offset<info.st_size&& ::sendfile(client, file, &offset, info.st_size - offset)> 0) {
    }
    ::close(file);
}

// Stores the body of a request as the save does, with nothing of HTTP but finding the
// header's end: received in 1 MiB pieces, written to a new file beside `path` with the disk
// started on every 8 MiB, flushed, renamed over `path` (the replaced file held open until
// the answer is out), its folder flushed, then a short answer. The floor for storing bytes
// that arrive over loopback durably; the save's excess over it is the HTTP layer and the
// store's checks. `buffer` is the receiving room, touched before the clock starts.
void storeBody(int client, const fs::path& path, std::vector<char>& buffer) {
    const fs::path temp = path.string() + ".floor.tmp";
    const int file = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    constexpr std::size_t kStep = 8 << 20;
    std::string head;
    std::size_t bodyLeft = 0, written = 0, writingFrom = 0;
    bool inBody = false;
    for (ssize_t n; (!inBody || bodyLeft > 0) && (n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0;) {
        std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (!inBody) {
            head.append(piece);
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const auto at = head.find("Content-Length: ");
            bodyLeft = std::strtoull(head.c_str() + at + 16, nullptr, 10);
            piece = std::string_view(head).substr(end + 4);
            inBody = true;
        }
        bodyLeft -= piece.size();
        if (::write(file, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::exit(1);
        written += piece.size();
        if (written - writingFrom >= kStep) {
            const std::size_t from = writingFrom >= kStep ? writingFrom - kStep : 0;
            ::sync_file_range(file, static_cast<off_t>(from), static_cast<off_t>(written - from),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
            writingFrom = written;
        }
    }
    ::fsync(file);
    ::close(file);
    const int replaced = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::rename(temp.c_str(), path.c_str());
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
    const std::string_view answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}";
    (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (replaced >= 0) ::close(replaced);
}

// A bare client for timing requests: one request on a new loopback connection, its body
// sent straight from memory, the answer read in 256 KiB pieces until its Content-Length is
// complete (as a browser takes it) or the server closes. Gives the answer's status and the
// length of its body (the bytes after the header).
struct BareAnswer {
    int status = 0;
    std::size_t bodyBytes = 0;
};
BareAnswer bareRequest(std::uint16_t port, const char* method, const std::string& target,
                       std::string_view body = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(1);
    std::string request =
        fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n", method, target, port);
    if (!body.empty()) request += fmt::format("Content-Length: {}\r\n", body.size());
    request += "\r\n";
    for (std::string_view piece : {std::string_view(request), body}) {
        while (!piece.empty()) {
            const ssize_t sent = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (sent <= 0) std::exit(1);
            piece.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    static std::vector<char> buffer(256 * 1024);
    std::size_t total = 0, headerEnd = 0, complete = SIZE_MAX;
    std::string head;
    for (ssize_t n; total < complete && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        if (headerEnd == 0 && head.size() < 65536) {
            head.append(buffer.data(), static_cast<std::size_t>(std::min<ssize_t>(n, 4096)));
            if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
                headerEnd = end + 4;
                if (auto at = head.find("\r\nContent-Length: "); at != std::string::npos && at < end)
                    complete = headerEnd + std::strtoull(head.c_str() + at + 18, nullptr, 10);
            }
        }
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    BareAnswer answer{0, total - headerEnd};
    if (head.starts_with("HTTP/1.1 ") && head.size() >= 12) answer.status = std::atoi(head.c_str() + 9);
    return answer;
}

std::size_t bareGet(std::uint16_t port, const std::string& target) {
    return bareRequest(port, "GET", target).bodyBytes;
}

// The floor of a tree answer: lists the folder `name` in `parent` and, down to the sections,
// its subfolders, and reads each ".order" file met on the way; one folder after another,
// with the calls any walk needs. Gives the number of entries seen.
std::size_t listAndReadOrders(int parent, const char* name, int depth = 0) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) std::exit(1);
    DIR* dir = ::fdopendir(fd);
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        ++seen;
        if (entryName == ".order") {
            char text[64 * 1024];
            const int order = ::openat(fd, ".order", O_RDONLY | O_CLOEXEC);
            while (::read(order, text, sizeof text) > 0) {
            }
            ::close(order);
        } else if (depth < 2 && entry->d_type == DT_DIR) {
            seen += listAndReadOrders(fd, entry->d_name, depth + 1);
        }
    }
    ::closedir(dir);
    return seen;
}

// A row beside a second reference that has no target of its own.
void floorRow(const std::string& what, double measure, const std::string& reference, double referenceMillis) {
    std::printf("    %-38s %9.2f ms | %-30s %9.2f ms | ratio %5.2f\n", what.c_str(), measure,
                reference.c_str(), referenceMillis, measure / referenceMillis);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the table: the measure, its reference from the same run, the ratio and
// the target ratio.
void row(const std::string& what, double measure, const std::string& reference, double referenceMillis,
         double target) {
    std::printf("ROW %-38s %9.2f ms | %-30s %9.2f ms | ratio %5.2f | target <= %.2f\n", what.c_str(), measure,
                reference.c_str(), referenceMillis, measure / referenceMillis, target);
}

// With `savesOnly`, only the save row and its floor: no reads, no other clients.
void benchPage(std::uint16_t port, const fs::path& work, std::size_t bytes, int runs,
               bool savesOnly = false) {
    const std::string body(bytes, 'x');
    const std::string label = fmt::format("{} MiB", bytes >> 20);
    const std::string target =
        "?notebook=Bench&section=Pages&file=" + std::to_string(bytes >> 20) + "MiB.jotwick";
    fs::path stored = work / "Notebooks/Bench/Pages" / (std::to_string(bytes >> 20) + "MiB.jotwick");
    fs::path source = work / "source.bin";
    std::ofstream(source, std::ios::binary) << body;
    std::string copy = fmt::format("cp '{}' '{}'", source.string(), (work / "copy.bin").string());

    // Paired and interleaved: each run of a measure is followed by a run of its reference.
    std::string syncCopy = copy + fmt::format(" && sync '{}'", (work / "copy.bin").string());
    const bool large = bytes >= (std::size_t{100} << 20);
    std::vector<double> saves, cpSyncs, stores, reads, floors;
    std::vector<char> storeBuffer(1 << 20);  // the storing floor's receiving room
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (bareRequest(port, "POST", "/api/save" + target, body).status != 200) std::exit(1);
        saves.push_back(millisSince(start));
        start = Clock::now();
        run(syncCopy);
        cpSyncs.push_back(millisSince(start));
        if (large) {
            LoopbackServer storing(1,
                                   [&](int client) { storeBody(client, work / "stored.bin", storeBuffer); });
            start = Clock::now();
            if (bareRequest(storing.port(), "POST", "/", body).status != 200) std::exit(1);
            stores.push_back(millisSince(start));
        }
        if (savesOnly) continue;
        start = Clock::now();
        if (bareGet(port, "/api/read" + target) != bytes) std::exit(1);
        reads.push_back(millisSince(start));
        LoopbackServer floor(1, [&](int client) { answerWithFile(client, stored); });
        start = Clock::now();
        if (bareGet(floor.port(), "/") != bytes) std::exit(1);
        floors.push_back(millisSince(start));
    }
    auto saveRows = [&] {
        if (!large) return;
        row("Save " + label, median(saves), "cp + sync", median(cpSyncs), 1.3);
        floorRow("the same", median(saves), "storing over loopback", median(stores));
    };
    if (savesOnly) return saveRows();
    const Timing save = timingOf(saves), read = timingOf(reads);
    // The same through the program's own client, which copies the body on the way.
    Timing clientSave = measure(1, [&] { fetchOrDie(port, "POST", "/api/save" + target, body); });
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
    line("save, the program's client", clientSave);
    line("save, curl as the client", curlSave);
    line("cp to the same folder", cp);
    line("cp + sync of the copy", cpSync);
    line("read", read);
    line("read, curl as the client", curlRead);
    line("cp of the page to /dev/null", cpRead);
    saveRows();
    row("Read " + label, median(reads), "sendfile over loopback", median(floors), large ? 2.0 : 1.5);
}

// The tree rows: first requests against folders the server has never read, then warm ones,
// each beside `find` over the same tree.
void benchTree(std::uint16_t port, const fs::path& work) {
    // The first request reads every folder (the server's folder cache is empty); files and
    // folders are in the system's cache for both, as they were just written.
    const fs::path twin = work / "twin";
    auto findCommand = [](const fs::path& program) {
        return fmt::format("find '{}' > /dev/null", (program / "Notebooks").string());
    };
    auto coldStart = Clock::now();
    run(findCommand(work));
    double coldFind = millisSince(coldStart);
    coldStart = Clock::now();
    std::size_t treeBytes = bareGet(port, "/api/tree");
    row("GET /api/tree (first request)", millisSince(coldStart), "find over the same tree", coldFind, 1.2);

    // More first requests: a second copy of the store, and the server pointed at one copy and
    // then the other, so that each request meets folders it has never read.
    fs::create_directories(twin);
    run(fmt::format("cp -a '{}' '{}/'", (work / "Notebooks").string(), twin.string()));
    constexpr int kColdRuns = 11;
    std::vector<double> colds, coldFinds, floors;
    for (int i = 0; i < kColdRuns; ++i) {
        const fs::path program = i % 2 == 0 ? twin : work;
        core::setExeDir(program);
        auto start = Clock::now();
        if (const std::size_t bytes = bareGet(port, "/api/tree"); bytes != treeBytes) {
            std::fprintf(stderr, "tree of %s: %zu bytes, not %zu\n", program.c_str(), bytes, treeBytes);
            std::exit(1);
        }
        colds.push_back(millisSince(start));
        start = Clock::now();
        run(findCommand(program));
        coldFinds.push_back(millisSince(start));
        start = Clock::now();
        (void)listAndReadOrders(AT_FDCWD, (program / "Notebooks").c_str());
        floors.push_back(millisSince(start));
    }
    core::setExeDir(work);
    row("GET /api/tree (first request, median)", median(colds), "find over the same tree", median(coldFinds),
        1.2);
    floorRow("the same", median(colds), "listing + order files", median(floors));
    const std::string findCommandWork = findCommand(work);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // lets the just-built folders settle
    constexpr int kTreeRuns = 21;
    Timing tree = measure(kTreeRuns, [&] { bareGet(port, "/api/tree"); });
    std::printf("/api/tree (%d pages, %zu-byte answer): median %.1f ms (min %.1f, max %.1f, %d requests)\n",
                kNotebooks * kSections * kPages, treeBytes, tree.median, tree.min, tree.max, kTreeRuns);
    {
        std::vector<double> trees, finds;
        for (int i = 0; i < kTreeRuns; ++i) {
            auto start = Clock::now();
            bareGet(port, "/api/tree");
            trees.push_back(millisSince(start));
            start = Clock::now();
            run(findCommandWork);
            finds.push_back(millisSince(start));
        }
        std::sort(trees.begin(), trees.end());
        std::sort(finds.begin(), finds.end());
        row("GET /api/tree (warm)", trees[trees.size() / 2], "find over the same tree",
            finds[finds.size() / 2], 0.6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::absolute(argc > 1 ? argv[1] : "store-bench-work");
    fs::remove_all(work);
    fs::create_directories(work / "Notebooks");
    fs::create_directories(work / "App Files");
    core::setExeDir(work);

    // "tree" measures only the tree rows, "pages" only the page rows, "save" only the 100 MiB
    // save; the last two without the large store the tree rows need.
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode != "save" && mode != "pages") {
        auto start = Clock::now();
        buildStore(work / "Notebooks");
        std::printf("built %d notebooks x %d sections x %d pages in %.0f ms (%s)\n", kNotebooks, kSections,
                    kPages, millisSince(start), work.c_str());
    }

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
    if (mode == "save") benchPage(port, work, std::size_t{100} << 20, 7, true);
    if (mode.empty() || mode == "tree") benchTree(port, work);
    if (mode.empty() || mode == "pages") {
        benchPage(port, work, std::size_t{1} << 20, 61);
        benchPage(port, work, std::size_t{100} << 20, 5);
    }

    server.shutdown(std::chrono::milliseconds(2000));
    serving.join();
    fs::remove_all(work);
    return 0;
}
