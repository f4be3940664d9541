#include <gtest/gtest.h>

#include <fstream>

#include "../store/temp_store.h"
#include "page_files.h"
#include "platform/files.h"
#include "search/handler.h"
#include "search/index.h"
#include "search/index_file.h"
#include "store/paths.h"
#include "store/version_tag.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using testing::pageWith;

class SavedIndex : public store::testing::TempStore {
  protected:
    fs::path indexFile() const { return dir_.path() / "App Files" / "Search index"; }

    // A fresh index over the store, as a restarted program has: it finds its file there.
    std::unique_ptr<StoreIndex> restarted() const {
        return std::make_unique<StoreIndex>([this] { return indexFile(); });
    }

    // The answer to a search, and how many files it read.
    static std::pair<std::string, std::size_t> answer(StoreIndex& index, const fs::path& root,
                                                      std::string_view query) {
        std::string hits = encodeHits(index.search(root, Query(query), 50));
        return {hits, index.lastReads()};
    }

    void fill() const {
        put("N/S/A.jotwick", pageWith({"apple pie", "Äpfel"}));
        put("N/S/B.jotwick", pageWith({"banana bread"}));
        put("N/T/C.jotwick", pageWith({"cherry tart apple"}));
        put("M/U/Scan apple.pdf", "%PDF-1.4");
        put("M/U/Broken apple.jotwick", "PK\x03\x04 not really a zip");
    }
};

TEST_F(SavedIndex, ARestartReadsOnlyThePagesThatChanged) {
    fill();
    std::string first;
    {
        std::unique_ptr<StoreIndex> index = restarted();
        auto [hits, reads] = answer(*index, root_, "apple");
        EXPECT_EQ(reads, 5u);
        first = hits;
        index->waitForSave();
    }
    ASSERT_TRUE(fs::exists(indexFile()));
    {
        std::unique_ptr<StoreIndex> index = restarted();
        // Only the PDF is read again: the file keeps no PDF pages.
        EXPECT_EQ(answer(*index, root_, "apple"), std::make_pair(first, std::size_t{1}));
        EXPECT_NE(first.find("\"element\":1"), std::string::npos) << first;
    }
    // A page saved, one deleted, one added while the program was not running.
    put("N/S/A.jotwick", pageWith({"apricot"}));
    fs::remove(root_ / "N/T/C.jotwick");
    put("N/T/D.jotwick", pageWith({"apple crumble"}));
    std::unique_ptr<StoreIndex> index = restarted();
    StoreIndex fresh;  // memory only: reads every page
    auto [hits, reads] = answer(*index, root_, "apple");
    EXPECT_EQ(reads, 3u);  // the two pages and the PDF
    EXPECT_EQ(hits, answer(fresh, root_, "apple").first);
    EXPECT_EQ(hits.find("C.jotwick"), std::string::npos);
    EXPECT_NE(hits.find("D.jotwick"), std::string::npos);
    EXPECT_NE(answer(*index, root_, "apricot").first.find("A.jotwick"), std::string::npos);
}

// Whatever is wrong with the file, the index is built from the pages, and the file is made
// whole again.
TEST_F(SavedIndex, ADamagedOrForeignFileIsRebuiltNeverTrusted) {
    fill();
    {
        std::unique_ptr<StoreIndex> index = restarted();
        (void)index->search(root_, Query("apple"), 50);
    }
    const std::string whole = platform::readWholeFile(indexFile()).value();
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x20;
    std::string otherStore = whole;
    ASSERT_NE(otherStore.find("Notebooks"), std::string::npos);
    otherStore.replace(otherStore.find("Notebooks"), 9, "Notebookz");
    // Whole, but with a page (of the file's own version) twice.
    IndexEncoder twice(store::toUtf8(root_));
    const std::string tag = store::fileVersion(root_ / "N/S/A.jotwick")->tag;
    for (int i = 0; i < 2; ++i) twice.page("N", "S", "A.jotwick", tag, {{1, "apple", 0, 5}}, {});
    const std::string repeated = std::move(twice).finish();
    ASSERT_TRUE(decodeIndex(repeated).has_value());
    for (const std::string& damaged :
         {repeated, flipped, whole.substr(0, whole.size() - 1), std::string(), otherStore,
          std::string("Skeinfold search index 1\n\xff\xff\xff\xff")}) {
        std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << damaged;
        std::unique_ptr<StoreIndex> index = restarted();
        StoreIndex fresh;
        auto [hits, reads] = answer(*index, root_, "apple");
        EXPECT_EQ(reads, 5u);
        EXPECT_EQ(hits, answer(fresh, root_, "apple").first);
        index->waitForSave();
        EXPECT_TRUE(decodeIndex(platform::readWholeFile(indexFile()).value()).has_value());
    }
}

}  // namespace
}  // namespace search
