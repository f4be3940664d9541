#include "sync/fold.h"

#include <gtest/gtest.h>

#include <vector>

#include "../platform/temp_files.h"
#include "pagefile/read.h"
#include "pagefile/write.h"

namespace filesync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCopy = "Page.sync-conflict-20270104-135256-EYMP47R.jotwick";

std::string pageFile(const std::string& elements) {
    return pagefile::writeDocument(R"({"strokesByPage":[[)" + elements + R"(]],"version":1})").value();
}
const std::string a = R"({"n":"a","points":[]})", b = R"({"n":"b","points":[]})",
                  x = R"({"n":"x","points":[]})", y = R"({"n":"y","points":[]})";

class FoldTest : public platform::testing::TempFiles {
  protected:
    Result<FoldOutcome> foldCopy(const std::optional<std::string>& base,
                                 std::string_view page = "Page.jotwick", std::string_view copy = kCopy) {
        return fold(root(), page, copy, base, [this](const fs::path& path) -> Status {
            putAway.push_back(path);
            if (failPutAway) return makeError("no trash");
            fs::remove(path);
            return {};
        });
    }
    std::vector<fs::path> putAway;
    bool failPutAway = false;
};

TEST_F(FoldTest, WritesTheMergedPageAndPutsTheCopyAway) {
    const std::string base = pageFile(a + "," + b);
    put("Page.jotwick", pageFile(a + "," + b + "," + x));
    put(kCopy, pageFile(b + "," + y));
    Result<FoldOutcome> folded = foldCopy(base);
    ASSERT_TRUE(folded.has_value()) << folded.error().message;
    EXPECT_EQ(folded->kind, FoldOutcome::Kind::merged);
    EXPECT_EQ(folded->message,
              std::string("merged ") + kCopy + ": 1 added here, 1 added there, 1 erased, 0 kept twice");
    EXPECT_EQ(pagefile::readDocument(fileText("Page.jotwick")).value(),
              R"({"strokesByPage":[[)" + b + "," + x + "," + y + R"(]],"version":1})");
    EXPECT_EQ(putAway, std::vector<fs::path>{root() / kCopy});
    EXPECT_EQ(entries(""), std::vector<std::string>{"Page.jotwick"});

    // The other computer, whose page is this one's copy, writes the same file.
    const std::string merged = fileText("Page.jotwick");
    put("Page.jotwick", pageFile(b + "," + y));
    put(kCopy, pageFile(a + "," + b + "," + x));
    ASSERT_TRUE(foldCopy(base).has_value());
    EXPECT_EQ(fileText("Page.jotwick"), merged);
}

TEST_F(FoldTest, LeavesWhatCannotBeReadAsAPage) {
    const std::string page = pageFile(a);
    struct Case {
        const char* pageName;
        std::string pageBytes;
        const char* copyName;
        std::string copyBytes;
        std::string message;
    };
    const Case cases[] = {
        {"Page.jotwick", page, kCopy, "PK\x03\x04 damaged",
         std::string("left ") + kCopy + ": unmergeable (page file: not a zip archive)"},
        {"Page.jotwick", "damaged", kCopy, page,
         std::string("left ") + kCopy + ": unmergeable (the page: page file: not a zip archive)"},
        {"Page.jotwick", page, kCopy, pagefile::writeDocument("[1]").value(),
         std::string("left ") + kCopy + ": unmergeable (the other version: not a page document)"},
        {"Scan.pdf", "%PDF-1.4", "Scan (1).pdf", "%PDF-1.5", "left Scan (1).pdf: unmergeable (not a page)"},
    };
    for (const Case& c : cases) {
        put(c.pageName, c.pageBytes);
        put(c.copyName, c.copyBytes);
        Result<FoldOutcome> folded = foldCopy(std::nullopt, c.pageName, c.copyName);
        ASSERT_TRUE(folded.has_value()) << folded.error().message;
        EXPECT_EQ(folded->kind, FoldOutcome::Kind::unmergeable);
        EXPECT_EQ(folded->message, c.message);
        EXPECT_EQ(fileText(c.pageName), c.pageBytes);
        EXPECT_EQ(fileText(c.copyName), c.copyBytes);
    }
    EXPECT_TRUE(putAway.empty());
}

TEST_F(FoldTest, FailsWhenAFileIsMissingOrTheCopyCannotBePutAway) {
    put("Page.jotwick", pageFile(a));
    EXPECT_FALSE(foldCopy(std::nullopt).has_value());  // no copy
    EXPECT_FALSE(foldCopy(std::nullopt, "Page.jotwick", "../Page.jotwick").has_value());
    put(kCopy, pageFile(x));
    failPutAway = true;
    Result<FoldOutcome> folded = foldCopy(std::nullopt);
    ASSERT_FALSE(folded.has_value());
    EXPECT_EQ(folded.error().message,
              std::string("merged ") + kCopy + " but could not put it away: no trash");
    EXPECT_EQ(pagefile::readDocument(fileText("Page.jotwick")).value(),
              R"({"strokesByPage":[[)" + a + "," + x + R"(]],"version":1})");
    EXPECT_TRUE(has(kCopy));
}

}  // namespace
}  // namespace filesync
