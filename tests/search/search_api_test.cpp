#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "../store/api_fixture.h"
#include "page_files.h"
#include "pagefile/write.h"
#include "search/index.h"

namespace search {
namespace {

using testing::pageWith;

// A page file whose first sheet holds one text box of `paras` (each paragraph's text and
// whether it is an open or a ticked to-do, or no to-do), its text what they say.
struct Para {
    std::string_view text;
    std::optional<bool> done;
};
std::string pageWithParas(std::initializer_list<Para> paras) {
    std::string text;
    for (const Para& para : paras) text += (text.empty() ? "" : "\n") + std::string(para.text);
    json::Writer doc;
    doc.beginObject().key("strokesByPage").beginArray().beginArray();
    doc.beginObject().field("text", text).key("paras").beginArray();
    for (const Para& para : paras) {
        doc.beginObject();
        if (para.done)
            doc.key("tag").beginObject().field("type", "todo").field("done", *para.done).endObject();
        doc.key("runs").beginArray().beginObject().field("t", para.text).endObject().endArray().endObject();
    }
    doc.endArray().endObject().endArray().endArray().endObject();
    return *pagefile::writeDocument(doc.str(), 6);
}

class SearchApi : public store::testing::StoreApi {
  protected:
    std::string search(std::string_view query) const {
        return get("/api/search?q=" + std::string(query)).body;
    }
};

TEST_F(SearchApi, AnswersHitsWithTheNamesReadTakes) {
    put("Work/Ideas/Trip to Rome.jotwick", pageWith({"Flights", "Hotel near the Colosseum"}));
    put("Work/Ideas/Budget.jotwick", pageWith({"Rome: 300 €"}));
    put("Work/Scans/Rome map.pdf", "%PDF-1.4");
    put("Home/Notes/Other.jotwick", pageWith({"nothing here"}));
    EXPECT_EQ(search("rome"),
              R"({"hits":[)"
              R"({"notebook":"Work","section":"Scans","file":"Rome map.pdf","title":"Rome map",)"
              R"("snippet":"Rome map","match":[0,4],"element":-1},)"
              R"({"notebook":"Work","section":"Ideas","file":"Trip to Rome.jotwick","title":"Trip to Rome",)"
              R"("snippet":"Trip to Rome","match":[8,4],"element":-1},)"
              R"({"notebook":"Work","section":"Ideas","file":"Budget.jotwick","title":"Budget",)"
              R"("snippet":"Rome: 300 €","match":[0,4],"element":1}]})");
    EXPECT_EQ(search("colosseum%20TRIP"),
              R"({"hits":[{"notebook":"Work","section":"Ideas","file":"Trip to Rome.jotwick",)"
              R"("title":"Trip to Rome","snippet":"Hotel near the Colosseum","match":[15,9],"element":2}]})");
    EXPECT_EQ(search("paris"), R"({"hits":[]})");
    EXPECT_EQ(get("/api/search?q=rome&limit=1").body.find("Trip"), std::string::npos);
}

TEST_F(SearchApi, FindsAPhraseThatAWrappedParagraphHoldsInOneLine) {
    std::string paragraph;
    for (int i = 0; i < 40; ++i) paragraph += "filler words that the box wraps on screen ";
    paragraph += "the quiet harbour at dawn";
    put("N/S/Long.jotwick", pageWithParas({{"Heading", {}}, {paragraph, {}}}));
    const std::string hits = search("quiet%20harbour%20at%20dawn");
    EXPECT_NE(hits.find(R"("file":"Long.jotwick")"), std::string::npos) << hits;
    EXPECT_NE(hits.find("the quiet harbour at dawn"), std::string::npos) << hits;
    EXPECT_NE(hits.find(R"("element":0)"), std::string::npos) << hits;
}

TEST_F(SearchApi, ListsTheOpenToDosInTheOrderOfTheTree) {
    put(".order", R"(["Work","Home"])");
    put("Home/List/Shop.jotwick", pageWithParas({{"Milk", false}, {"Bread", true}}));
    put("Work/Ideas/.order", R"(["Zeta.jotwick","Alpha.jotwick"])");
    put("Work/Ideas/Alpha.jotwick",
        pageWithParas({{"Plan", {}}, {"Call Ann", false}, {"Send \"notes\"", false}}));
    put("Work/Ideas/Zeta.jotwick", pageWithParas({{"Done already", true}}));
    put("Work/Ideas/Plain.jotwick", pageWith({"[ ] not a to-do"}));
    put("Work/Scans/Map.pdf", "%PDF-1.4");
    EXPECT_EQ(
        get("/api/search?todos=open").body,
        R"({"todos":[)"
        R"({"notebook":"Work","section":"Ideas","file":"Alpha.jotwick","title":"Alpha","text":"Call Ann",)"
        R"("sheet":0,"element":0},)"
        R"({"notebook":"Work","section":"Ideas","file":"Alpha.jotwick","title":"Alpha",)"
        R"("text":"Send \"notes\"","sheet":0,"element":0},)"
        R"({"notebook":"Home","section":"List","file":"Shop.jotwick","title":"Shop","text":"Milk",)"
        R"("sheet":0,"element":0}]})");
    put("Home/List/Shop.jotwick", pageWithParas({{"Milk", true}}));
    EXPECT_EQ(get("/api/search?todos=open").body.find("Milk"), std::string::npos);
    http::ClientResponse other = get("/api/search?todos=all");
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.body, error("unknown to-do filter"));
}

TEST_F(SearchApi, RefusesEmptyQueriesAndForeignPages) {
    for (const char* target : {"/api/search", "/api/search?q=", "/api/search?q=%20%20"}) {
        http::ClientResponse res = get(target);
        EXPECT_EQ(res.status, 400) << target;
        EXPECT_EQ(res.body, error("missing parameters")) << target;
    }
    http::ClientResponse foreign = call("GET", "/api/search?q=x", "", {{"Origin", "http://example.com"}});
    EXPECT_EQ(foreign.status, 401);
    EXPECT_EQ(call("OPTIONS", "/api/search").status, 204);
}

TEST_F(SearchApi, FollowsSavesRenamesAndDeletesReadingOnlyWhatChanged) {
    put("N/S/A.jotwick", pageWith({"apple"}));
    put("N/S/B.jotwick", pageWith({"banana"}));
    put("N/T/C.jotwick", pageWith({"cherry"}));
    EXPECT_NE(search("apple").find("A.jotwick"), std::string::npos);
    EXPECT_EQ(storeIndex().lastReads(), 3u);

    // Folder times that are this recent are checked again, so wait until they are not.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    search("apple");
    EXPECT_EQ(search("apple").find("B.jotwick"), std::string::npos);
    EXPECT_EQ(storeIndex().lastReads(), 0u);

    EXPECT_EQ(post("/api/save?notebook=N&section=S&file=A.jotwick", pageWith({"apricot"})).body, kOk);
    EXPECT_EQ(search("apple"), R"({"hits":[]})");
    EXPECT_NE(search("apricot").find("A.jotwick"), std::string::npos);
    EXPECT_EQ(storeIndex().lastReads(), 0u);  // the previous query read the one saved file

    EXPECT_EQ(post("/api/rename", R"({"type":"section","notebook":"N","section":"T","newName":"U"})").body,
              kOk);
    EXPECT_NE(search("cherry").find(R"("section":"U")"), std::string::npos);
    EXPECT_EQ(call("DELETE", "/api/delete?notebook=N&section=S&file=B.jotwick").status, 200);
    EXPECT_EQ(search("banana"), R"({"hits":[]})");
}

TEST_F(SearchApi, DamagedPagesAreFoundByTitleOnly) {
    put("N/S/Broken words.jotwick", "PK\x03\x04 not really a zip");
    put("N/S/Fine.jotwick", pageWith({"broken words inside"}));
    put("N/.deleted/Gone/Trashed broken.jotwick", pageWith({"broken"}));
    put("N/S/notes.txt", "broken");
    EXPECT_EQ(
        search("broken"),
        R"({"hits":[{"notebook":"N","section":"S","file":"Broken words.jotwick","title":"Broken words",)"
        R"("snippet":"Broken words","match":[0,6],"element":-1},)"
        R"({"notebook":"N","section":"S","file":"Fine.jotwick","title":"Fine",)"
        R"("snippet":"broken words inside","match":[0,6],"element":1}]})");
}

// A page an engine is still writing in place is left for a later search, which reads it
// although its folder did not change; an office program's lock file is no page.
TEST_F(SearchApi, APageStillArrivingIsIndexedByALaterSearch) {
    const std::string whole = pageWith({"plum"});
    put("N/S/~$Plum.jotwick", whole);
    put("N/S/Fruit.jotwick", "PK");
    // Folders changed long ago: only the page left for later makes a search look again.
    for (const char* folder : {"N/S", "N", ""}) {
        std::error_code error;
        std::filesystem::last_write_time(
            root() / folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), error);
        if (error) GTEST_SKIP() << "a folder's time cannot be set here: " << error.message();
    }
    std::atomic<bool> done = false;
    std::thread engine([&] {
        for (std::size_t upTo = 3; !done; upTo = upTo % (whole.size() - 1) + 1) {
            std::ofstream(root() / "N/S/Fruit.jotwick",
                          std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
                << whole.substr(0, upTo);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(root() / "N/S/Fruit.jotwick",
                      std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
            << whole;
    });
    EXPECT_EQ(search("plum"), R"({"hits":[]})");
    done = true;
    engine.join();
    EXPECT_EQ(search("plum"),
              R"({"hits":[{"notebook":"N","section":"S","file":"Fruit.jotwick","title":"Fruit",)"
              R"("snippet":"plum","match":[0,4],"element":1}]})");
}

}  // namespace
}  // namespace search
