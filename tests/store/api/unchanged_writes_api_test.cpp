#include <gtest/gtest.h>

#include <functional>

#include "../api_fixture.h"
#include "platform/atomic_file.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// Requests that change nothing write nothing: a file rewritten with the bytes it had gets a
// new time and identity, and a sync engine copies it to every other computer again.
class UnchangedWrites : public testing::StoreApi {
  protected:
    platform::FileStamp stampOf(const fs::path& relative) const {
        Result<platform::FolderHandle> folder =
            platform::FolderHandle::open((root() / relative).parent_path());
        EXPECT_TRUE(folder.has_value());
        Result<std::optional<platform::FileStamp>> stamp = folder->entryStamp(relative.filename().string());
        EXPECT_TRUE(stamp && *stamp) << relative;
        return stamp && *stamp ? **stamp : platform::FileStamp{};
    }
};

TEST_F(UnchangedWrites, RequestsThatChangeNothingLeaveTheFilesAsTheyAre) {
    const std::string order = R"(["B.jotwick","A.jotwick"])";
    const std::string subpages = R"({"B.jotwick":["A.jotwick"]})";
    struct Case {
        const char* what;
        const char* file;  // below the store's parent folder
        std::function<http::ClientResponse()> request;
    };
    const Case cases[] = {
        {"the same order", "Notebooks/N/S/.order",
         [&] {
             return post("/api/reorder",
                         R"({"type":"file","notebook":"N","section":"S","order":["B.jotwick","A.jotwick"]})");
         }},
        {"a page deleted that the order and hierarchy leave out", "Notebooks/N/S/.order",
         [&] { return call("DELETE", "/api/delete?notebook=N&section=S&file=Loose.jotwick"); }},
        {"the same", "Notebooks/N/S/.subpages",
         [&] { return call("DELETE", "/api/delete?notebook=N&section=S&file=Loose2.jotwick"); }},
        {"a subpage attached where it is", "Notebooks/N/S/.subpages",
         [&] {
             return post("/api/subpage",
                         R"({"notebook":"N","section":"S","child":"A.jotwick","parent":"B.jotwick"})");
         }},
        {"a page moved into its own section with the same order", "Notebooks/N/S/.order",
         [&] {
             return post("/api/move",
                         R"({"type":"file","notebook":"N","section":"S","file":"A.jotwick",)"
                         R"("toNotebook":"N","toSection":"S","order":["B.jotwick","A.jotwick"]})");
         }},
        {"the same settings", "App Files/app.config", [&] { return post("/api/config", R"({"zoom":2})"); }},
        {"a page saved with the bytes it holds", "Notebooks/N/S/A.jotwick",
         [&] { return post("/api/save?notebook=N&section=S&file=A.jotwick", "page A"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("N/S/A.jotwick", "page A");
        put("N/S/B.jotwick", "page B");
        put("N/S/Loose.jotwick", "loose");
        put("N/S/Loose2.jotwick", "loose");
        put("N/S/.order", order);
        put("N/S/.subpages", subpages);
        put("../App Files/app.config", R"({"zoom":2})");
        const fs::path file = fs::path("..") / c.file;
        const platform::FileStamp before = stampOf(file);
        http::ClientResponse res = c.request();
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(stampOf(file), before);
    }
}

// The one rule behind them: a file holding the bytes already is not written.
TEST_F(UnchangedWrites, WriteIfChangedWritesOnlyWhatDiffers) {
    put("f", "same");
    const platform::FileStamp before = stampOf("f");
    ASSERT_TRUE(platform::writeFileIfChanged(root() / "f", "same").has_value());
    EXPECT_EQ(stampOf("f"), before);
    ASSERT_TRUE(platform::writeFileIfChanged(root() / "f", "sane").has_value());
    EXPECT_EQ(fileText("f"), "sane");
    EXPECT_NE(stampOf("f"), before);
}

}  // namespace
}  // namespace store
