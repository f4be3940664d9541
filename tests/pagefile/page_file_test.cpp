#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/little_endian.h"
#include "pagefile/format.h"
#include "pagefile/read.h"
#include "pagefile/write.h"
#include "zip/writer.h"

namespace pagefile {
namespace {

TEST(PageFile, ReadsBackTheDocumentItWrote) {
    const std::string document = R"({"strokesByPage":[[{"shape":"text","text":"Grüße"}]],"version":1})";
    for (int level : {kLevel, 0, 6}) {
        Result<std::string> file = writeDocument(document, level);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        Result<std::string> read = readDocument(*file);
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, document) << "level " << level;
    }
}

TEST(PageFile, WritesTheSameBytesAsEver) {
    // Stored DEFLATE (level 0) keeps the bytes independent of the compressor's version.
    const std::string expected(
        "PK\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x43\xbf\xa6\xa3\x07\x00\x00\x00\x02\x00\x00\x00"
        "\x0c\x00\x00\x00strokes.json\x01\x02\x00\xfd\xff{}"
        "PK\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x43\xbf\xa6\xa3\x07\x00\x00\x00\x02\x00"
        "\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa4\x81\x00\x00\x00\x00strokes.json"
        "PK\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x3a\x00\x00\x00\x31\x00\x00\x00\x00\x00",
        129);
    EXPECT_EQ(writeDocument("{}", 0).value_or(""), expected);
}

TEST(PageFile, SaysWhatIsWrongWithAFileThatIsNoPageFile) {
    std::string tooLarge = writeDocument("{}").value_or("");
    const std::size_t central = base::get32(tooLarge, tooLarge.size() - 22 + 16);
    std::string size;
    base::put32(size, kMaxDocument + 1);
    tooLarge.replace(central + 24, 4, size);
    const std::pair<std::string, const char*> cases[] = {
        {"", "page file: not a zip archive"},
        {zipfile::singleEntry("other.json", "{}", 6).value_or(""), "page file: no strokes.json"},
        {tooLarge, "page file: entry too large"},
    };
    for (const auto& [bytes, message] : cases) {
        Result<std::string> read = readDocument(bytes);
        ASSERT_FALSE(read.has_value()) << message;
        EXPECT_EQ(read.error().message, message);
    }
}

#ifndef _WIN32
// What the standard unzip tool makes of `archive`: the content of `entry`, or nullopt when
// it finds the archive damaged.
std::optional<std::string> unzipWithTool(const std::string& archive, const std::string& entry) {
    char pattern[] = "/tmp/skein-zip-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return std::nullopt;
    const bool written = write(fd, archive.data(), archive.size()) == static_cast<ssize_t>(archive.size());
    close(fd);
    std::optional<std::string> content;
    const std::string path = pattern;
    if (written && std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0) {
        if (FILE* out = popen(("unzip -p '" + path + "' '" + entry + "'").c_str(), "r")) {
            std::string bytes;
            char buffer[65536];
            for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) bytes.append(buffer, n);
            if (pclose(out) == 0) content = std::move(bytes);
        }
    }
    std::remove(pattern);
    return content;
}

#endif

TEST(PageFile, StandardUnzipReadsBackTheSameBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "needs the unzip tool";
#else
    std::string noise(300000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    std::string repeated;
    for (int i = 0; i < 20000; ++i) repeated += "{\"x\":" + std::to_string(i % 97) + "},";
    const std::string cases[] = {"", "{}", noise, repeated, noise + repeated};
    for (const std::string& content : cases) {
        auto zipped = writeDocument(content);
        ASSERT_TRUE(zipped) << content.size();
        EXPECT_EQ(unzipWithTool(*zipped, "strokes.json"), content) << content.size();
        // The same content always gives the same bytes.
        auto again = writeDocument(content);
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *zipped) << content.size();
    }
#endif
}

}  // namespace
}  // namespace pagefile
