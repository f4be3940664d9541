// Notebook packages: real cabinets (the sample packages and ones gcab writes in the test) and
// cabinets built byte by byte for what no tool writes.
#include "onenote/cab.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cab_writer.h"
#include "file_writer.h"
#include "samples.h"

namespace onenote {
namespace {

namespace fs = std::filesystem;
using testfile::Bytes;
using testfile::Cab;
using testfile::mszip;
using testfile::present;
using testfile::put16;
using testfile::put32;
using testfile::readSample;
using testfile::stored;

const fs::path fixtures = fs::path(SKEIN_FIXTURES_DIR) / "onenote";

void writeFile(const fs::path& p, const Bytes& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * seed) >> 5 ^ i % 7);
    return b;
}

std::string text(Span s) {
    return std::string(s.begin(), s.end());
}

class RealPackages : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(present(fixtures / "packages")); }
};

TEST_F(RealPackages, UnpackToTheNotebookFiles) {
    struct Case {
        std::string package;
        std::vector<std::string> names;
    } cases[] = {
        {"SampleNotebook.onepkg",
         {"Open Notebook.onetoc2", "New Section 1.one", "New Section Group/Open Notebook.onetoc2",
          "New Section Group/New Section 1.one", "New Section Group/New Section 2.one",
          "OneNote_RecycleBin/Open Notebook.onetoc2", "OneNote_RecycleBin/OneNote_DeletedPages.one"}},
        {"SampleNotebook-stored.onepkg",
         {"Open Notebook.onetoc2", "New Section 1.one", "New Section Group/Open Notebook.onetoc2",
          "New Section Group/New Section 1.one"}},
    };
    for (const Case& c : cases) {
        Bytes pkg = readSample(fixtures / "packages" / c.package);
        auto files = ReadCab(pkg);
        ASSERT_TRUE(files) << c.package << ": " << files.error().message;
        ASSERT_EQ(files->size(), c.names.size()) << c.package;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ((*files)[i].name, c.names[i]);
            Bytes original = readSample(fixtures / "notebook" / c.names[i]);
            EXPECT_TRUE(std::equal(original.begin(), original.end(), (*files)[i].data.begin(),
                                   (*files)[i].data.end()))
                << c.package << ": " << c.names[i];
        }
    }
}

TEST(Cab, ReadsWhatGcabWrites) {
    if (std::system("command -v gcab >/dev/null 2>&1") != 0) GTEST_SKIP() << "gcab is not installed";
    fs::path dir = fs::temp_directory_path() / ("onenote2-cab-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // Non-ASCII names, a subfolder, and files that together span several blocks.
    std::vector<std::pair<std::string, Bytes>> files = {
        {"Caf\xC3\xA9.one", pattern(70000, 3)},
        {"Gr\xC3\xBCppe/\xE6\x97\xA5\xE8\xAE\xB0.one", pattern(40000, 5)},
        {"empty.one", {}},
    };
    std::string args;
    for (const auto& [name, data] : files) {
        writeFile(dir / "in" / name, data);
        args += " '" + name + "'";
    }
    for (const char* mode : {"-c -z", "-c"}) {
        std::string cmd =
            "cd '" + (dir / "in").string() + "' && gcab " + mode + " ../out.cab" + args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        Bytes cab = readFile<Bytes>(dir / "out.cab");
        auto got = ReadCab(cab);
        ASSERT_TRUE(got) << mode << ": " << got.error().message;
        ASSERT_EQ(got->size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ((*got)[i].name, files[i].first) << mode;
            EXPECT_TRUE(std::equal(files[i].second.begin(), files[i].second.end(), (*got)[i].data.begin(),
                                   (*got)[i].data.end()))
                << mode << ": " << files[i].first;
        }
    }
    fs::remove_all(dir);
}

TEST(Cab, FoldersNamesAndViews) {
    Bytes a = pattern(50000, 7), b = pattern(3000, 11);
    Cab cab;
    cab.folders = {mszip(a), stored(b)};
    cab.files = {{"Notebook\\A.one", 50000, 0, 0},
                 {"Notebook\\Sub\\\xE9t\xE9.one", 1000, 2000, 1},
                 {"\xC3\xA9t\xC3\xA9.one", 10, 0, 1, 0x80},
                 {"continued.one", 10, 0, 0xFFFE}};
    Bytes data = cab.build();
    auto files = ReadCab(data);
    ASSERT_TRUE(files) << files.error().message;
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].name, "Notebook/A.one");
    EXPECT_EQ((*files)[1].name, "Notebook/Sub/\xC3\xA9t\xC3\xA9.one");  // Latin-1 becomes UTF-8
    EXPECT_EQ((*files)[2].name, "\xC3\xA9t\xC3\xA9.one");               // flagged UTF-8 stays
    EXPECT_TRUE(std::equal(a.begin(), a.end(), (*files)[0].data.begin(), (*files)[0].data.end()));
    EXPECT_EQ(text((*files)[1].data), std::string(b.begin() + 2000, b.begin() + 3000));
    // The files of a folder share its buffer.
    EXPECT_EQ((*files)[1].owner, (*files)[2].owner);
    EXPECT_EQ((*files)[2].data.data(), (*files)[1].data.data() - 2000);
}

TEST(Cab, DictionaryCarriesOverBetweenBlocks) {
    Bytes half = pattern(20000, 13);
    Bytes data = half;
    data.insert(data.end(), half.begin(), half.end());  // the second block repeats the first
    Cab::Folder two = mszip(data, 20000);
    ASSERT_EQ(two.blocks.size(), 2u);
    Cab cab;
    cab.folders = {two, Cab::Folder{1, {two.blocks[1]}}};
    cab.files = {{"two.one", 40000, 0, 0}};
    Bytes good = cab.build();
    auto files = ReadCab(good);
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), (*files)[0].data.begin(), (*files)[0].data.end()));

    cab.files = {{"alone.one", 20000, 0, 1}};  // the second block without its history
    Bytes alone = cab.build();
    auto bad = ReadCab(alone);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message.rfind("onenote: could not decompress package: ", 0), 0u)
        << bad.error().message;
}

// One MSZIP block of data on its own, its DEFLATE stream ended by flush instead of a last block.
Cab::Block flushedBlock(const Bytes& data, int flush) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(data.size() + 1024);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    out.insert(out.begin(), {'C', 'K'});
    return {out, static_cast<std::uint16_t>(data.size())};
}

TEST(Cab, BlocksEndedAnyWayReadTheSame) {
    const Bytes first = pattern(3000, 11), second = pattern(5000, 5);
    Cab::Block longer = mszip(first).blocks[0];
    longer.uncomp = 1000;  // announces less than it holds: the announced bytes count
    Bytes firstPart(first.begin(), first.begin() + 1000);
    struct Case {
        std::string what;
        std::vector<Cab::Block> blocks;
        Bytes want;
    } cases[] = {
        {"last blocks", {mszip(first).blocks[0], mszip(second).blocks[0]}, first},
        {"sync flushes", {flushedBlock(first, Z_SYNC_FLUSH), flushedBlock(second, Z_SYNC_FLUSH)}, first},
        {"partial flushes",
         {flushedBlock(first, Z_PARTIAL_FLUSH), flushedBlock(second, Z_PARTIAL_FLUSH)},
         first},
        {"more than announced", {longer, mszip(second).blocks[0]}, firstPart},
    };
    for (Case& c : cases) {
        c.want.insert(c.want.end(), second.begin(), second.end());
        Cab cab;
        cab.folders = {Cab::Folder{1, c.blocks}};
        cab.files = {{"a.one", static_cast<std::uint32_t>(c.want.size()), 0, 0}};
        auto files = ReadCab(cab.build());
        ASSERT_TRUE(files) << c.what << ": " << files.error().message;
        EXPECT_TRUE(std::ranges::equal((*files)[0].data, c.want)) << c.what;
    }
}

TEST(Cab, Errors) {
    auto withFile = [](Cab::Folder f, Cab::File file = {"a.one", 10, 0, 0}) {
        Cab cab;
        cab.folders = {std::move(f)};
        cab.files = {file};
        return cab;
    };
    Cab lzx = withFile(Cab::Folder{3, {{Bytes(10), 10}}});
    Cab quantum = withFile(Cab::Folder{2, {{Bytes(10), 10}}});
    Cab noCK = withFile(mszip(pattern(100, 3)));
    noCK.folders[0].blocks[0].data[0] = 'X';
    Cab damaged = withFile(Cab::Folder{1, {{{'C', 'K', 0xFF, 0xFF, 0xFF}, 10}}});
    Cab cutShort = withFile(stored(Bytes(100)), {"a.one", 60, 50, 0});
    Cab next = withFile(stored(Bytes(10)));
    next.flags = 0x0002;
    Cab prev = withFile(stored(Bytes(10)));
    prev.flags = 0x0001;
    Bytes full = withFile(stored(Bytes(10))).build();

    struct Case {
        std::string what;
        Bytes data;
        std::string message;
    } cases[] = {
        {"three bytes", {'M', 'S', 'C'}, "onenote: not a OneNote package (.onepkg)"},
        {"a zip archive", {'P', 'K', 3, 4, 0, 0, 0, 0}, "onenote: not a OneNote package (.onepkg)"},
        {"next cabinet", next.build(),
         "onenote: notebook packages split over several files are not supported"},
        {"previous cabinet", prev.build(),
         "onenote: notebook packages split over several files are not supported"},
        {"LZX", lzx.build(), "onenote: this package uses a compression Skeinfold can't read (LZX/Quantum)"},
        {"Quantum", quantum.build(),
         "onenote: this package uses a compression Skeinfold can't read (LZX/Quantum)"},
        {"no CK", noCK.build(), "onenote: bad compressed block in package"},
        {"damaged DEFLATE", damaged.build(), "onenote: could not decompress package: invalid block type"},
        {"file beyond its folder", cutShort.build(), "onenote: package file is cut short"},
        {"header cut", Bytes(full.begin(), full.begin() + 30), "onenote: unexpected end of data"},
        {"file table cut", Bytes(full.begin(), full.begin() + 50), "onenote: unexpected end of data"},
        {"data block cut", Bytes(full.begin(), full.end() - 3), "onenote: unexpected end of data"},
    };
    for (const Case& c : cases) {
        auto files = ReadCab(c.data);
        ASSERT_FALSE(files) << c.what;
        EXPECT_EQ(files.error().message, c.message) << c.what;
    }
}

TEST(Cab, FoldersNoFileNeedsAreNotUnpacked) {
    Cab cab;
    cab.folders = {stored(pattern(100, 3)), Cab::Folder{3, {{Bytes(10), 10}}},
                   Cab::Folder{1, {{Bytes(4), 10}}}};
    cab.files = {{"a.one", 100, 0, 0}};
    Bytes data = cab.build();
    auto files = ReadCab(data);
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(files->size(), 1u);
}

TEST(Cab, TotalAnnouncedSizeIsBounded) {
    // Blocks that carry no data but announce 65535 bytes each: the first folder announces just
    // under 4 GiB, and the third block of the second folder crosses it, before anything is unpacked.
    Cab::Folder announcing;
    announcing.blocks.assign(65535, Cab::Block{{}, 65535});
    Cab cab;
    cab.folders = {announcing, announcing};
    cab.files = {{"a.one", 0, 0, 0}, {"b.one", 0, 0, 1}};
    Bytes data = cab.build();
    // Only the ceiling counts here: a ratio no package reaches.
    const UnpackLimit ceilingOnly{.ratio = std::uint64_t{1} << 20, .floor = 0};
    auto files = ReadCab(data, ceilingOnly);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, "onenote: package is too large");

    cab.files.pop_back();  // the first folder alone stays within the limit
    data = cab.build();
    EXPECT_TRUE(ReadCab(data, ceilingOnly));
}

TEST(Cab, BombsAreRefusedBeforeTheyUnpack) {
    // Blocks of zeros, each a few bytes packed and 32 KiB unpacked: about 1,000 times the
    // package's size, as a bomb is made. A notebook packs to about half its size.
    Cab::Folder zeros = mszip(Bytes(64 * 32768), 32768);
    Cab bomb;
    bomb.folders = {zeros};
    bomb.files = {{"a.one", 64 * 32768, 0, 0}};
    const Bytes bombData = bomb.build();
    ASSERT_LT(bombData.size() * 500, std::size_t{64} * 32768);
    Cab genuine;
    genuine.folders = {mszip(pattern(200000, 7))};
    genuine.files = {{"a.one", 200000, 0, 0}};
    const Bytes genuineData = genuine.build();

    struct Case {
        std::string what;
        const Bytes& data;
        UnpackLimit limit;
        std::string message;  // empty: unpacks
    } cases[] = {
        {"bomb over the ratio",
         bombData,
         {.ratio = 25, .floor = 0},
         "onenote: package unpacks to far more data than a notebook holds"},
        {"bomb under the floor", bombData, {.ratio = 25, .floor = 64 * 32768}, ""},
        {"bomb under a larger ratio", bombData, {.ratio = 2000, .floor = 0}, ""},
        {"bomb over the ceiling",
         bombData,
         {.ratio = 2000, .floor = 0, .ceiling = 32768},
         "onenote: package is too large"},
        {"genuine package", genuineData, {.ratio = 25, .floor = 0}, ""},
        {"genuine package, defaults", genuineData, {}, ""},
    };
    for (const Case& c : cases) {
        auto files = ReadCab(c.data, c.limit);
        if (c.message.empty()) {
            ASSERT_TRUE(files) << c.what << ": " << files.error().message;
            EXPECT_EQ(files->at(0).owner->size(), files->at(0).data.size()) << c.what;
        } else {
            ASSERT_FALSE(files) << c.what;
            EXPECT_EQ(files.error().message, c.message) << c.what;
        }
    }
}

// Everything CabStream hands out, or its first error.
Result<std::vector<CabFile>> streamAll(Span data, const UnpackLimit& limit = {}) {
    CabStream stream(data, limit);
    if (auto ok = stream.open(); !ok) return std::unexpected(ok.error());
    std::vector<CabFile> files;
    for (;;) {
        auto file = stream.next();
        if (!file) return std::unexpected(file.error());
        if (!*file) return files;
        files.push_back(std::move(**file));
    }
}

TEST(CabStream, HandsOutWhatReadCabUnpacksOneFileAtATime) {
    Bytes a = pattern(100000, 7), b = pattern(3000, 11);
    Cab inOrder;  // files that cross block boundaries, an empty one, two folders
    inOrder.folders = {mszip(a, 20000), stored(b)};
    inOrder.files = {{"x.one", 30000, 0, 0},
                     {"empty.one", 0, 30000, 0},
                     {"y.one", 69999, 30000, 0},
                     {"z.one", 1000, 2000, 1},
                     {"w.one", 10, 0, 0xFFFE}};
    Cab outOfOrder = inOrder;  // listed backwards: the folder is unpacked at once
    outOfOrder.files = {{"y.one", 70000, 30000, 0}, {"x.one", 30000, 0, 0}};
    Cab overlapping = inOrder;
    overlapping.files = {{"x.one", 30000, 0, 0}, {"x2.one", 30000, 29000, 0}};
    Cab cutShort = inOrder;  // past the folder's end, after a file that reads well
    cutShort.files = {{"x.one", 30000, 0, 0}, {"y.one", 70001, 30000, 0}};
    Cab claimsGigabytes = inOrder;  // room is made for what the folder holds, not for the claim
    claimsGigabytes.files = {{"x.one", 30000, 0, 0}, {"y.one", 0xF0000000u, 30000, 0}};
    Cab damagedLate = inOrder;  // a damaged block after the first file's
    damagedLate.folders[0].blocks[3].data = {'C', 'K', 0xFF, 0xFF, 0xFF};
    Cab lzx = inOrder;
    lzx.folders.push_back(Cab::Folder{3, {{Bytes(10), 10}}});
    lzx.files.push_back({"lzx.one", 10, 0, 2});
    Cab bomb;
    bomb.folders = {mszip(Bytes(64 * 32768), 32768)};
    bomb.files = {{"a.one", 64 * 32768, 0, 0}};
    const UnpackLimit tight{.ratio = 25, .floor = 0};

    struct Case {
        std::string what;
        Bytes data;
        UnpackLimit limit;
    } cases[] = {
        {"in order", inOrder.build(), {}},
        {"out of order", outOfOrder.build(), {}},
        {"overlapping", overlapping.build(), {}},
        {"cut short", cutShort.build(), {}},
        {"claims gigabytes", claimsGigabytes.build(), {}},
        {"damaged late", damagedLate.build(), {}},
        {"LZX after MSZIP", lzx.build(), {}},
        {"bomb", bomb.build(), tight},
        {"not a cabinet", {'P', 'K', 3, 4}, {}},
        {"header cut", Bytes(30, 0), {}},
    };
    for (Case& c : cases) {
        if (c.what == "header cut") std::copy_n("MSCF", 4, c.data.begin());
        auto whole = ReadCab(c.data, c.limit);
        auto streamed = streamAll(c.data, c.limit);
        ASSERT_EQ(whole.has_value(), streamed.has_value()) << c.what;
        if (!whole) {
            EXPECT_EQ(streamed.error().message, whole.error().message) << c.what;
            continue;
        }
        ASSERT_EQ(streamed->size(), whole->size()) << c.what;
        for (std::size_t i = 0; i < whole->size(); ++i) {
            const CabFile &w = (*whole)[i], &s = (*streamed)[i];
            EXPECT_EQ(s.name, w.name) << c.what;
            EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), w.data.begin(), w.data.end()))
                << c.what << ": " << s.name;
            // A file of an in-order folder holds nothing but its own bytes.
            if (c.what == "in order") {
                EXPECT_EQ(s.owner->size(), s.data.size()) << s.name;
            }
        }
    }
    // The first file of a folder damaged further on is handed out before the damage is met.
    const Bytes damaged = damagedLate.build();
    CabStream stream(damaged);
    ASSERT_TRUE(stream.open());
    auto first = stream.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->name, "x.one");
    EXPECT_TRUE(stream.next());   // empty.one, before the damage too
    EXPECT_FALSE(stream.next());  // y.one runs into it
}

TEST(CabStream, FilesLetGoLendTheirBuffersOnlyToLaterFiles) {
    // Sizes that fall and rise, so that a buffer let go is taken again by a file of another
    // size; every second file is held to the end, the others are let go at once.
    const Bytes a = pattern(200000, 5);
    Cab cab;
    cab.folders = {mszip(a, 30000)};
    cab.files = {{"1.one", 90000, 0, 0},  {"2.one", 10, 90000, 0},     {"3.one", 50000, 90010, 0},
                 {"4.one", 1, 140010, 0}, {"5.one", 30000, 140011, 0}, {"6.one", 29989, 170011, 0}};
    const Bytes data = cab.build();
    auto whole = ReadCab(data);
    ASSERT_TRUE(whole);
    CabStream stream(data);
    ASSERT_TRUE(stream.open());
    std::vector<CabFile> held;
    for (std::size_t i = 0;; ++i) {
        auto file = stream.next();
        ASSERT_TRUE(file);
        if (!*file) break;
        ASSERT_LT(i, whole->size());
        const Span got = (*file)->data, want = (*whole)[i].data;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << (*whole)[i].name;
        if (i % 2 == 0) held.push_back(std::move(**file));
    }
    ASSERT_EQ(held.size(), 3u);
    // What is held stays as it was while the files after it are unpacked.
    for (std::size_t j = 0; j < held.size(); ++j) {
        const Span want = (*whole)[2 * j].data;
        EXPECT_TRUE(std::equal(held[j].data.begin(), held[j].data.end(), want.begin(), want.end()))
            << held[j].name;
    }
}

TEST(Cab, UnpackLimitForSize) {
    const UnpackLimit limit;  // the defaults: 25 times, at least 64 MiB, at most 4 GiB
    EXPECT_EQ(limit.forSize(0), std::uint64_t{64} << 20);
    EXPECT_EQ(limit.forSize(100'000'000), 2'500'000'000u);  // the largest notebooks unpack to 2x
    EXPECT_EQ(limit.forSize(std::uint64_t{1} << 31), std::uint64_t{1} << 32);
    EXPECT_EQ(limit.forSize(~std::uint64_t{0}), std::uint64_t{1} << 32);  // no overflow
}

}  // namespace
}  // namespace onenote
