#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <signal.h>

#include <thread>
#include <vector>

#include "temp_files.h"

namespace platform {
namespace {

class AtomicWrite : public testing::TempFiles {};

TEST_F(AtomicWrite, CreatesAndReplacesWithMode0644) {
    ASSERT_TRUE(writeFileAtomic(root() / "a.jotwick", "first").has_value());
    ASSERT_TRUE(writeFileAtomic(root() / "a.jotwick", "second, longer").has_value());
    EXPECT_EQ(fileText("a.jotwick"), "second, longer");
#ifndef _WIN32  // Windows keeps no permission bits
    struct stat info {};
    ASSERT_EQ(stat((root() / "a.jotwick").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
#endif
    EXPECT_EQ(entries(""), std::vector<std::string>{"a.jotwick"});
}

TEST_F(AtomicWrite, FailureLeavesOldContentAndNoTemporaryFile) {
    put("a.jotwick", "old");
    // A folder cannot be replaced by a file: the rename fails.
    folder("dir.jotwick/inner");
    EXPECT_FALSE(writeFileAtomic(root() / "dir.jotwick", "new").has_value());
    EXPECT_FALSE(writeFileAtomic(root() / "missing" / "a.jotwick", "new").has_value());
    EXPECT_EQ(fileText("a.jotwick"), "old");
    EXPECT_EQ(entries(""), (std::vector<std::string>{"a.jotwick", "dir.jotwick"}));
}

TEST_F(AtomicWrite, UnfinishedWriteLeavesTheTargetAlone) {
    put("a.jotwick", "old");
    {
        Result<AtomicFile> file = AtomicFile::create(root() / "a.jotwick");
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write("half").has_value());
        std::vector<std::string> during = entries("");
        ASSERT_EQ(during.size(), 2u);
        EXPECT_TRUE(during[1].ends_with(".tmp")) << during[1];
    }
    EXPECT_EQ(fileText("a.jotwick"), "old");
    EXPECT_EQ(entries(""), std::vector<std::string>{"a.jotwick"});
}

// Pieces are gathered into larger writes and the disk starts on the content every few
// MiB: whatever sizes the pieces come in, the file holds every byte in its place.
TEST_F(AtomicWrite, PiecesOfEverySizeLandInOrder) {
    constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
    struct Case {
        const char* what;
        std::vector<std::size_t> pieces;  // repeated until `total` bytes are written
        std::size_t total;
    };
    const Case cases[] = {
        {"pieces as the HTTP layer hands them", {64 * kKiB}, 17 * kMiB + 5},
        {"small and large pieces in turn", {1, 3 * kMiB, 7, kMiB - 1, kMiB, 2 * kMiB + 3, 0}, 19 * kMiB},
        {"one whole piece", {17 * kMiB}, 17 * kMiB},
        {"less than a gathered write", {100}, 1000},
    };
    for (const Case& c : cases) {
        // Bytes that tell their position, so that a piece out of place shows.
        std::string content(c.total, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131 + i / 251) % 256);
        Result<AtomicFile> file = AtomicFile::create(root() / "big.jotwick");
        ASSERT_TRUE(file.has_value());
        for (std::size_t at = 0, next = 0; at < content.size(); next = (next + 1) % c.pieces.size()) {
            const std::size_t size = std::min(c.pieces[next], content.size() - at);
            ASSERT_TRUE(file->write(std::string_view(content).substr(at, size)).has_value()) << c.what;
            at += size;
        }
        ASSERT_TRUE(file->commit().has_value()) << c.what;
        EXPECT_TRUE(fileText("big.jotwick") == content) << c.what;
        EXPECT_EQ(entries(""), std::vector<std::string>{"big.jotwick"}) << c.what;
    }
}

TEST_F(AtomicWrite, LongNamesGetShortTemporaryNames) {
    std::string name = std::string(240, 'n') + ".jotwick";
    ASSERT_TRUE(writeFileAtomic(root() / name, "content").has_value());
    EXPECT_EQ(fileText(name), "content");
}

TEST_F(AtomicWrite, ConcurrentWritesOfOnePathNeverMix) {
    constexpr int kWriters = 16;
    std::vector<std::string> bodies;
    for (int i = 0; i < kWriters; ++i)
        bodies.push_back(std::string(256 * 1024 + i, static_cast<char>('a' + i)));
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back(
            [&, i] { EXPECT_TRUE(writeFileAtomic(root() / "p.jotwick", bodies[i]).has_value()); });
    }
    for (auto& writer : writers) writer.join();
    std::string result = fileText("p.jotwick");
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), result), bodies.end())
        << "mixed content, size " << result.size();
    EXPECT_EQ(entries(""), std::vector<std::string>{"p.jotwick"});
}

// A process killed in the middle of a save leaves its temporary file; a later start removes
// it, but never the temporary file of a write that still runs in another process or here.
TEST_F(AtomicWrite, LeftoversOfEndedProcessesAreRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and SIGKILL";
#else
    put("N/S/p.jotwick", "old");
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Result<AtomicFile> file = AtomicFile::create(root() / "N/S/p.jotwick");
        if (file && file->write("half")) ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(entries("N/S").size(), 2u);

    // Another process that still runs (the parent of this one), and this process's own write.
    const std::string running = "q.jotwick." + std::to_string(getppid()) + "-1f-0.tmp";
    put("N/S/" + running, "running");
    Result<AtomicFile> ownWrite = AtomicFile::create(root() / "N/q.jotwick");
    ASSERT_TRUE(ownWrite.has_value());
    // This process's id in a file of an earlier process (ids are reused), a file of the
    // trash, and names of other shapes, which are never touched.
    const std::string earlier = "r.jotwick." + std::to_string(getpid()) + "-1-3.tmp";
    const std::string ended = "s.jotwick." + std::to_string(writer) + "-abc-12.tmp";
    put(earlier);
    put(".deleted/T/" + ended);
    for (const char* other : {"notes.tmp", "x.jotwick.tmp", "x.1-2.tmp", "x.0-1-2.tmp", "x.12-zz-1.tmp"})
        put(other);

    removeLeftoverTempFiles(root());
    EXPECT_EQ(entries("N/S"), (std::vector<std::string>{"p.jotwick", running}));
    EXPECT_EQ(entries("N").size(), 2u);  // S and the write in progress
    EXPECT_FALSE(has(earlier));
    EXPECT_FALSE(has(".deleted/T/" + ended));
    EXPECT_EQ(entries("").size(), 7u);  // N, .deleted and the five names of other shapes
    EXPECT_EQ(fileText("N/S/p.jotwick"), "old");
    ASSERT_TRUE(ownWrite->write("new").has_value());
    EXPECT_TRUE(ownWrite->commit().has_value());
#endif
}

// A process killed during an import leaves its hidden working folder, full of files; a
// later start removes it, but never one of a process that still runs or of this one.
TEST_F(AtomicWrite, WorkingFoldersOfEndedProcessesAreRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and SIGKILL";
#else
    const pid_t importer = fork();
    ASSERT_GE(importer, 0);
    if (importer == 0) {
        const std::filesystem::path working = root() / "N" / workingFolderName("onenote");
        std::filesystem::create_directories(working / "Section");
        std::ofstream(working / "Section/p.jotwick") << "half";
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(importer, &status, 0), importer);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(entries("N").size(), 1u);
    EXPECT_TRUE(entries("N")[0].starts_with(".onenote." + std::to_string(importer) + "-"));

    // Of earlier releases, without a stamp; of a process that runs; this process's own; an
    // earlier process with this process's id; and names of other shapes.
    const std::string older = ".Book." + std::to_string(importer) + "-3.importing";
    const std::string running = ".Book." + std::to_string(getppid()) + "-1f-2.importing";
    const std::string own = workingFolderName("Mine");
    const std::string earlier = ".Book." + std::to_string(getpid()) + "-1-3.importing";
    for (const std::string& name : {older, running, own, earlier}) put(name + "/S/p.jotwick");
    for (const char* other : {".x.importing", "x.0-1.importing", "x.12-zz-1.importing"}) folder(other);
    put(".Book." + std::to_string(importer) + "-4.importing.txt");  // a file, not a folder

    removeLeftoverTempFiles(root());
    EXPECT_EQ(entries("N"), std::vector<std::string>{});
    EXPECT_FALSE(has(older));
    EXPECT_FALSE(has(earlier));
    EXPECT_TRUE(has(running + "/S/p.jotwick"));
    EXPECT_TRUE(has(own + "/S/p.jotwick"));
    EXPECT_EQ(entries("").size(), 7u);  // N, the two kept, three of other shapes and the file
#endif
}

}  // namespace
}  // namespace platform
