#include "zip/stream_writer.h"

#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "zip/format.h"
#include "zip/reader.h"

namespace zipfile {
namespace {

using namespace std::chrono;
const system_clock::time_point kLeapDay = sys_days{2024y / 2 / 29} + 13h + 45min + 58s;

TEST(ZipStreamWriter, WritesTheBytesExportedArchivesHave) {
    TempDir dir;
    std::string out;
    StreamWriter writer([&](std::string_view bytes) {
        out += bytes;
        return true;
    });
    ASSERT_TRUE(writer.addFolder("N", kLeapDay));
    ASSERT_TRUE(writer.addFile("N/a.txt", dir.write("a.txt", "hi"), kLeapDay).value_or(false));
    ASSERT_TRUE(writer.finish());
    // A folder entry and a file entry, each with its data descriptor, then the directory.
    const std::string expected(
        "PK\x03\x04\x14\x00\x08\x08\x00\x00\xbd\x6d\x5d\x58\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x02\x00\x00\x00N/"
        "PK\x07\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "PK\x03\x04\x14\x00\x08\x08\x00\x00\xbd\x6d\x5d\x58\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x07\x00\x00\x00N/a.txthi"
        "PK\x07\x08\xac\x2a\x93\xd8\x02\x00\x00\x00\x02\x00\x00\x00"
        "PK\x01\x02\x14\x03\x14\x00\x08\x08\x00\x00\xbd\x6d\x5d\x58\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00"
        "\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\xed\x41\x00\x00\x00\x00N/"
        "PK\x01\x02\x14\x03\x14\x00\x08\x08\x00\x00\xbd\x6d\x5d\x58\xac\x2a\x93\xd8\x02\x00\x00\x00\x02\x00"
        "\x00"
        "\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa4\x81\x30\x00\x00\x00N/a.txt"
        "PK\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x65\x00\x00\x00\x67\x00\x00\x00\x00\x00",
        226);
    EXPECT_EQ(out, expected);
}

TEST(ZipStreamWriter, ItsArchivesReadBackDespiteTheDataDescriptors) {
    constexpr std::size_t kPieceAndMore = 256 * 1024 + 5;
    TempDir dir;
    std::string large(300 * 1024, '\0');  // more than one piece
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    const std::pair<std::string, std::string> files[] = {
        {"N/S/Page.jotwick", large}, {"N/S/empty.txt", ""}, {"N/S/Grüße.pdf", "%PDF-1.4"}};
    std::string out;
    StreamWriter writer([&](std::string_view bytes) {
        out += bytes;
        return true;
    });
    ASSERT_TRUE(writer.addFolder("N", kLeapDay));
    ASSERT_TRUE(writer.addFolder("N/S", kLeapDay));
    for (int i = 0; const auto& [name, content] : files)
        ASSERT_TRUE(
            writer.addFile(name, dir.write("f" + std::to_string(i++), content), kLeapDay).value_or(false));
    // A file that went away is left out.
    EXPECT_FALSE(writer.addFile("N/S/gone.txt", dir.path() / "gone.txt", kLeapDay).value_or(true));
    ASSERT_TRUE(writer.addData("N/S/made.html", large.substr(0, kPieceAndMore), kLeapDay));
    ASSERT_TRUE(writer.finish());

    Result<std::vector<Entry>> all = entries(out);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    ASSERT_EQ(all->size(), 6u);
    EXPECT_EQ((*all)[5].name, "N/S/made.html");
    EXPECT_EQ(readEntry(out, (*all)[5], 1u << 20).value_or(""), large.substr(0, kPieceAndMore));
    EXPECT_EQ((*all)[0].name, "N/");
    EXPECT_EQ((*all)[1].name, "N/S/");
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const Entry& entry = (*all)[i + 2];
        EXPECT_EQ(entry.name, files[i].first);
        EXPECT_EQ(entry.method, kStored);
        Result<std::string> read = readEntry(out, entry, 1u << 20);
        ASSERT_TRUE(read.has_value()) << entry.name << ": " << read.error().message;
        EXPECT_EQ(*read, files[i].second) << entry.name;
    }
}

TEST(ZipStreamWriter, StopsWhenTheReceiverHasGone) {
    TempDir dir;
    StreamWriter writer([](std::string_view) { return false; });
    Result<bool> added = writer.addFile("a.txt", dir.write("a.txt", "hi"), kLeapDay);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message, "zip: the receiver has gone");
}

TEST(ZipStreamWriter, FitsThePlainFormOnlyBelowItsLimits) {
    // Each entry adds 92 bytes of headers; the end record 22.
    const struct {
        std::uint64_t entries, bytes;
        bool fits;
    } cases[] = {
        {0, 0, true},
        {0xFFFF, 0, true},
        {0x10000, 0, false},
        {1, 0xFFFFFFFFull - 92 - 22 - 1, true},
        {1, 0xFFFFFFFFull - 92 - 22, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamWriter::fits(c.entries, c.bytes), c.fits) << c.entries << " " << c.bytes;
}

TEST(ZipDosTime, GivesTheFieldsOfAMomentAndTheFirstMomentBefore1980) {
    const struct {
        system_clock::time_point when;
        DosTime expected;
    } cases[] = {
        {kLeapDay, {13 << 11 | 45 << 5 | 29, 44 << 9 | 2 << 5 | 29}},
        {sys_days{1980y / 1 / 1}, {0, 1 << 5 | 1}},
        {sys_days{2107y / 12 / 31} + 23h + 59min + 59s, {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31}},
        {sys_days{1979y / 12 / 31} + 23h, kFirstDosTime},
        {system_clock::time_point{}, kFirstDosTime},
    };
    for (const auto& c : cases) {
        const DosTime got = dosTime(c.when);
        EXPECT_EQ(got.time, c.expected.time);
        EXPECT_EQ(got.date, c.expected.date);
    }
}

}  // namespace
}  // namespace zipfile
