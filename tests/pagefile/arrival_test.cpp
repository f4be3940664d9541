#include "pagefile/arrival.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../platform/temp_files.h"
#include "pagefile/write.h"

namespace pagefile {
namespace {

class Arrival : public platform::testing::TempFiles {
  protected:
    const std::string whole = writeDocument(R"({"strokesByPage":[[]],"version":1})").value();
    // Writes the file in place, as an engine does: same file, new content.
    void writeInPlace(std::string_view bytes) const {
        std::ofstream(root() / "Page.jotwick",
                      std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
            << bytes;
    }
};

// The engine finishes the file while the reader waits: the whole file is read.
TEST_F(Arrival, AFileCompletedMeanwhileIsReadWhole) {
    put("Page.jotwick", whole.substr(0, whole.size() / 2));
    // One step after the reader began (each pause of a writer is a chance for a busy machine
    // to hold it longer than a reader waits for a file that stays as it is).
    std::jthread engine([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeInPlace(whole);
    });
    Result<std::string> read = readArrivedPageFile(root() / "Page.jotwick", std::chrono::seconds(60));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, whole);
}

// A truncated file that stays as it is: damage, for the caller to report.
TEST_F(Arrival, AStillTruncatedFileIsGivenAsItIs) {
    put("Page.jotwick", whole.substr(0, 10));
    Result<std::string> read = readArrivedPageFile(root() / "Page.jotwick");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, whole.substr(0, 10));
}

// A file that keeps changing beyond the patience is still arriving.
TEST_F(Arrival, AFileThatKeepsChangingIsStillArriving) {
    put("Page.jotwick", "PK");
    std::atomic<bool> done = false;
    std::jthread engine([&] {
        for (std::string bytes = "PK"; !done; bytes += "x") {
            writeInPlace(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Result<std::string> read = readArrivedPageFile(root() / "Page.jotwick", std::chrono::milliseconds(300));
    done = true;
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().status, kStillArriving);
}

// The streaming reader's wait: none for a whole file or a still, damaged one; until the
// engine is done for a file completed meanwhile.
TEST_F(Arrival, AStreamingReaderWaitsOnlyForAFileStillArriving) {
    put("Page.jotwick", whole);
    EXPECT_FALSE(waitWhileArriving(root() / "Page.jotwick"));
    put("Page.jotwick", whole + "PK\5\6 a comment that is not one");
    EXPECT_TRUE(waitWhileArriving(root() / "Page.jotwick"));  // a look, then still: damage
    put("Page.jotwick", whole.substr(0, whole.size() - 1));
    std::jthread engine([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writeInPlace(whole.substr(0, whole.size() - 1) + "x");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        writeInPlace(whole);
    });
    EXPECT_TRUE(waitWhileArriving(root() / "Page.jotwick", std::chrono::seconds(60)));
    engine.join();
    EXPECT_EQ(fileText("Page.jotwick"), whole);
}

}  // namespace
}  // namespace pagefile
