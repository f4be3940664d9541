#include "zip/reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/little_endian.h"
#include "zip/format.h"
#include "zip/writer.h"

namespace zipfile {
namespace {

std::string archiveOf(std::string_view name, std::string_view content, int level = 6) {
    Result<std::string> archive = singleEntry(name, content, level);
    EXPECT_TRUE(archive.has_value());
    return archive.value_or("");
}

// The entry `name` of `archive`, read with a limit of 1 MiB.
Result<std::string> readNamed(std::string_view archive, std::string_view name) {
    Result<std::optional<Entry>> entry = findEntry(archive, name);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return makeError("no such entry");
    return readEntry(archive, **entry, 1u << 20);
}

void set16(std::string& bytes, std::size_t at, std::uint16_t v) {
    std::string field;
    base::put16(field, v);
    bytes.replace(at, field.size(), field);
}

void set32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::string field;
    base::put32(field, v);
    bytes.replace(at, field.size(), field);
}

// Where the end record and the (first) central directory entry of an archive start.
std::size_t endAt(const std::string& archive) {
    return archive.size() - kEndRecord;
}
std::size_t centralAt(const std::string& archive) {
    return base::get32(archive, endAt(archive) + 16);
}

TEST(ZipReader, ReadsBackWhatTheWriterWrote) {
    std::string large;
    for (int i = 0; i < 20000; ++i) large += "line " + std::to_string(i % 97) + " of the page\n";
    for (std::string_view content :
         {std::string_view(""), std::string_view("Grüße aus Köln"), std::string_view(large)}) {
        for (int level : {0, 1, 6, 12}) {
            const std::string archive = archiveOf("Fächer/strokes.json", content, level);
            Result<std::vector<Entry>> all = entries(archive);
            ASSERT_TRUE(all.has_value()) << all.error().message;
            ASSERT_EQ(all->size(), 1u);
            const Entry& entry = all->front();
            EXPECT_EQ(entry.name, "Fächer/strokes.json");
            EXPECT_EQ(entry.method, kDeflated);
            EXPECT_EQ(entry.size, content.size());
            EXPECT_EQ(entry.crc, crc32(content));
            EXPECT_EQ(entry.localOffset, 0u);
            Result<std::string> read = readEntry(archive, entry, 1u << 20);
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(*read, content) << "level " << level;
        }
    }
}

TEST(ZipReader, FindsEntriesByNameAndReportsAnAbsentOne) {
    const std::string archive = archiveOf("strokes.json", "{}");
    Result<std::optional<Entry>> found = findEntry(archive, "strokes.json");
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->size, 2u);
    Result<std::optional<Entry>> absent = findEntry(archive, "strokes.jso");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST(ZipReader, RefusesDamagedArchivesSayingWhatIsWrong) {
    const std::string good = archiveOf("strokes.json", R"({"strokesByPage":[[{"text":"x"}]]})");
    const std::uint32_t crc = base::get32(good, centralAt(good) + 16);
    const std::uint32_t size = base::get32(good, centralAt(good) + 24);
    struct Damage {
        const char* what;
        std::function<void(std::string&)> change;
        const char* message;
    };
    const Damage cases[] = {
        {"empty", [](std::string& a) { a.clear(); }, "not a zip archive"},
        {"not a zip", [](std::string& a) { a = "not a zip at all, but long enough to hold an end record"; },
         "not a zip archive"},
        {"cut in half", [](std::string& a) { a.resize(a.size() / 2); }, "not a zip archive"},
        {"last byte missing", [](std::string& a) { a.pop_back(); }, "not a zip archive"},
        {"directory offset past the directory", [](std::string& a) { a[a.size() - 6] = '\x7f'; },
         "damaged zip directory"},
        {"name running past the directory", [](std::string& a) { set16(a, centralAt(a) + 28, 0xFFFF); },
         "damaged zip directory"},
        {"compressed data changed", [](std::string& a) { a[44] ^= 0x5a; }, "damaged entry"},
        {"checksum wrong", [&](std::string& a) { set32(a, centralAt(a) + 16, crc ^ 1); }, "damaged entry"},
        {"size larger than the data", [&](std::string& a) { set32(a, centralAt(a) + 24, size + 1); },
         "damaged entry"},
        {"size smaller than the data", [&](std::string& a) { set32(a, centralAt(a) + 24, size - 1); },
         "damaged entry"},
        {"compressed size past the archive", [](std::string& a) { set32(a, centralAt(a) + 20, 0x7FFFFF); },
         "damaged entry"},
        {"local header elsewhere", [](std::string& a) { set32(a, centralAt(a) + 42, 1); }, "damaged entry"},
        {"size beyond the limit", [](std::string& a) { set32(a, centralAt(a) + 24, (1u << 20) + 1); },
         "entry too large"},
        {"zip64 sizes",
         [](std::string& a) {
             set32(a, centralAt(a) + 20, kZip64Marker);
             set32(a, centralAt(a) + 24, kZip64Marker);
         },
         "entry too large"},
        {"zip64 compressed size only", [](std::string& a) { set32(a, centralAt(a) + 20, kZip64Marker); },
         "entry too large"},
        {"unknown method", [](std::string& a) { set16(a, centralAt(a) + 10, 12); }, "unknown compression"},
    };
    for (const Damage& damage : cases) {
        std::string archive = good;
        damage.change(archive);
        Result<std::string> read = readNamed(archive, "strokes.json");
        ASSERT_FALSE(read.has_value()) << damage.what;
        EXPECT_EQ(read.error().message, damage.message) << damage.what;
    }
}

}  // namespace
}  // namespace zipfile
