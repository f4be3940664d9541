/*
 * Drives the store's rename, reorder, move and subpage endpoints through the fixture's HTTP
 * helpers and checks both the answers and the files left on disk. Tests lay out notebook and
 * section folders, post JSON, then read back the pages and two hidden files: .order, a JSON list
 * of names, and .subpages, a JSON object from a parent page to its child pages. Refusals run
 * through tables of Case rows and end with a look at the folder listing, so a refused request that
 * still wrote something is caught. A request wrong in two ways also pins which check comes first.
 */
#include <gtest/gtest.h>

#include "../api_fixture.h"

namespace store {
namespace {

// One table row: the raw JSON to post, the status expected, and the bare error text, which the
// loops wrap with error() before comparing. A row expecting 200 leaves the text empty because the
// loop compares with kOk instead.
struct Case {
    std::string body;
    int status;
    std::string message;
};

class RenameApi : public testing::StoreApi {
  protected:
    http::ClientResponse rename(const std::string& body) { return post("/api/rename", body); }
};

// The three renames build on each other, from the inside out: each request uses the path as the
// previous one left it. The last checks read under Job/Ideas, so they also show that the inner
// .order files travel with their renamed folders.
TEST_F(RenameApi, RenamesEachKindAndItsOrderEntry) {
    put("Work/ideas/A.jotwick");
    put(".order", R"(["Work"])");
    put("Work/.order", R"(["ideas"])");
    put("Work/ideas/.order", R"(["A.jotwick"])");
    EXPECT_EQ(
        rename(R"({"type":"file","notebook":"Work","section":"ideas","file":"A.jotwick","newName":"B.pdf"})")
            .body,
        kOk);
    // Only the case of the name changes here, which must not be taken for a clash with the folder
    // itself.
    EXPECT_EQ(rename(R"({"type":"section","notebook":"Work","section":"ideas","newName":"Ideas"})").body,
              kOk);
    EXPECT_EQ(rename(R"({"type":"notebook","notebook":"Work","newName":"Job"})").body, kOk);
    EXPECT_EQ(entries("Job/Ideas"), (std::vector<std::string>{".order", "B.pdf"}));
    EXPECT_EQ(fileText(".order"), R"(["Job"])");
    EXPECT_EQ(fileText("Job/.order"), R"(["Ideas"])");
    EXPECT_EQ(fileText("Job/Ideas/.order"), R"(["B.pdf"])");
}

TEST_F(RenameApi, RenamingAPageCarriesItsSubpageLinks) {
    for (const char* page : {"P.jotwick", "Q.jotwick", "C.jotwick"}) put(std::string("W/S/") + page);
    // P is both a parent and a child, so its name has to change in two places: as a key, and
    // inside Q's list. X and Y have no files, and their entries must survive all the same.
    put("W/S/.subpages", R"({"P.jotwick":["C.jotwick"],"Q.jotwick":["X.jotwick","P.jotwick","Y.jotwick"]})");
    EXPECT_EQ(
        rename(R"({"type":"file","notebook":"W","section":"S","file":"P.jotwick","newName":"R.jotwick"})")
            .body,
        kOk);
    // R takes P's place between X and Y, so the order of the siblings is kept. The key moves
    // behind Q because the keys are written sorted.
    EXPECT_EQ(fileText("W/S/.subpages"),
              R"({"Q.jotwick":["X.jotwick","R.jotwick","Y.jotwick"],"R.jotwick":["C.jotwick"]})");
}

TEST_F(RenameApi, NeverReplacesAnotherEntry) {
    put("W/S/A.jotwick", "a");
    put("W/S/B.jotwick", "b");
#ifndef _WIN32                        // Windows names are the same in any case: "b" would be "B" itself
    put("W/S/b.jotwick", "small b");  // a distinct entry on a case-sensitive file system
#endif
    // The messages quote the page name without its extension: a clash with B.jotwick reads "B".
    // The last row renames a section to the name it already has, which succeeds instead of
    // clashing with itself.
    const Case cases[] = {
        {R"({"type":"file","notebook":"W","section":"S","file":"A.jotwick","newName":"B.jotwick"})", 409,
         "\"B\" already exists"},
#ifndef _WIN32
        {R"({"type":"file","notebook":"W","section":"S","file":"B.jotwick","newName":"b.jotwick"})", 409,
         "\"b\" already exists"},
#endif
        {R"({"type":"section","notebook":"W","section":"S","newName":"S"})", 200, ""},  // itself
    };
    for (const auto& c : cases) {
        auto res = rename(c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, c.status == 200 ? kOk : error(c.message)) << c.body;
    }
    // The contents differ per file, so an overwrite would show here even if the answer had been a
    // correct 409.
    EXPECT_EQ(fileText("W/S/A.jotwick"), "a");
    EXPECT_EQ(fileText("W/S/B.jotwick"), "b");
#ifndef _WIN32
    EXPECT_EQ(fileText("W/S/b.jotwick"), "small b");
#endif
}

TEST_F(RenameApi, Refusals) {
    put("W/S/A.jotwick");
    // The new name is checked before the type: the bogus type with "x:y" gets the message about
    // characters, and only with the valid "X" does it get "unknown type". Both the old and the new
    // file name need a supported extension, so A.txt is refused with 403 on either side. A missing
    // notebook is 404 here, while ".." is 400.
    const Case cases[] = {
        {"{", 400, "invalid request"},
        {R"({"type":"file","notebook":"W","section":"S","file":"A.jotwick"})", 400, "invalid request"},
        {R"({"type":"file","newName":7})", 400, "invalid request"},
        {R"({"type":"notebook","notebook":"W","newName":"con"})", 400, "\"con\" is reserved by Windows"},
        {R"({"type":"bogus","newName":"x:y"})", 400, "names can't contain / \\ : * ? \" < > |"},
        {R"({"type":"bogus","newName":"X"})", 400, "unknown type"},
        {R"({"type":"notebook","newName":"X"})", 400, "notebook required"},
        {R"({"type":"section","notebook":"W","newName":"X"})", 400, "notebook and section required"},
        {R"({"type":"file","notebook":"W","section":"S","newName":"X.pdf"})", 400,
         "notebook, section and file required"},
        {R"({"type":"file","notebook":"W","section":"S","file":"A.jotwick","newName":"A.txt"})", 403,
         "unsupported file type"},
        {R"({"type":"file","notebook":"W","section":"S","file":"A.txt","newName":"A.pdf"})", 403,
         "unsupported file type"},
        {R"({"type":"file","notebook":"..","section":"S","file":"A.jotwick","newName":"B.pdf"})", 400,
         "invalid path"},
        {R"({"type":"notebook","notebook":"Missing","newName":"X"})", 404, "not found"},
    };
    for (const auto& c : cases) {
        auto res = rename(c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    // A lone A.jotwick proves that no refused request renamed the page or left an .order or
    // .subpages file behind.
    EXPECT_EQ(entries("W/S"), std::vector<std::string>{"A.jotwick"});
}

class ReorderApi : public testing::StoreApi {};

TEST_F(ReorderApi, WritesTheOrderAsSent) {
    folder("W/S");
    EXPECT_EQ(post("/api/reorder", R"({"type":"notebook","order":["W","Gone","<b>"]})").body, kOk);
    EXPECT_EQ(fileText(".order"), R"(["W","Gone","\u003cb\u003e"])");
    EXPECT_EQ(post("/api/reorder", R"({"type":"section","notebook":"W","order":["S"]})").body, kOk);
    EXPECT_EQ(fileText("W/.order"), R"(["S"])");
    // Neither "b" nor "a" exists in the section, and the list is not sorted, so the file must show
    // exactly the order sent.
    EXPECT_EQ(post("/api/reorder", R"({"type":"file","notebook":"W","section":"S","order":["b","a"]})").body,
              kOk);
    EXPECT_EQ(fileText("W/S/.order"), R"(["b","a"])");
}

TEST_F(ReorderApi, Refusals) {
    folder("W/S");
    // An empty list is refused just like a missing one or one holding a number. "W/S" is an
    // existing folder, yet it is refused as a notebook name, because a name may not span two
    // levels. A missing notebook is answered with 400 here, not with the 404 that rename gives.
    const Case cases[] = {
        {R"({"type":"notebook","order":[]})", 400, "invalid request"},
        {R"({"type":"notebook"})", 400, "invalid request"},
        {R"({"type":"notebook","order":[1]})", 400, "invalid request"},
        {R"({"type":"file","notebook":"W","order":["a"]})", 400, "notebook and section required"},
        {R"({"type":"section","order":["a"]})", 400, "notebook required"},
        {R"({"type":"page","order":["a"]})", 400, "unknown type"},
        {R"({"type":"section","notebook":"Missing","order":["a"]})", 400, "invalid path"},
        {R"({"type":"file","notebook":"W","section":"..","order":["a"]})", 400, "invalid path"},
        {R"({"type":"section","notebook":"W/S","order":["a"]})", 400, "invalid path"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/reorder", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    // Only W at the top level means that the refused notebook orders wrote no .order there.
    EXPECT_EQ(entries(""), std::vector<std::string>{"W"});
}

// Starts each test with the chain Q > P > C > D and the unlinked page O in W/From, and an empty
// W/To. Each page holds its own file name as content, so a moved file can be recognised by its
// text.
class MoveApi : public testing::StoreApi {
  protected:
    void SetUp() override {
        StoreApi::SetUp();
        for (const char* page : {"P.jotwick", "C.jotwick", "D.jotwick", "Q.jotwick", "O.jotwick"}) {
            put(std::string("W/From/") + page, page);
        }
        put("W/From/.subpages",
            R"({"C.jotwick":["D.jotwick"],"P.jotwick":["C.jotwick"],"Q.jotwick":["P.jotwick"]})");
        put("W/From/.order", R"(["Q.jotwick","P.jotwick","C.jotwick","D.jotwick","O.jotwick"])");
        folder("W/To");
    }
    // The extra text is spliced in just before the closing brace, so it must begin with a comma,
    // as in ,"order":[...]. Left empty, the request carries no order.
    http::ClientResponse movePage(const std::string& extra = "") {
        return post("/api/move", R"({"type":"file","notebook":"W","section":"From","file":"P.jotwick",)"
                                 R"("toNotebook":"W","toSection":"To")" +
                                     extra + "}");
    }
};

TEST_F(MoveApi, MovesAPageWithItsDescendants) {
    // The destination already has a link of its own, which the move must merge with and not
    // overwrite.
    put("W/To/.subpages", R"({"Z.jotwick":["Y.jotwick"]})");
    // The order sent leaves out C although C moves too; the destination's .order is then the list
    // as sent, with nothing added.
    EXPECT_EQ(movePage(R"(,"order":["D.jotwick","P.jotwick"])").body, kOk);
    EXPECT_EQ(entries("W/To"),
              (std::vector<std::string>{".order", ".subpages", "C.jotwick", "D.jotwick", "P.jotwick"}));
    EXPECT_EQ(fileText("W/To/P.jotwick"), "P.jotwick");
    EXPECT_EQ(fileText("W/To/.subpages"),
              R"({"C.jotwick":["D.jotwick"],"P.jotwick":["C.jotwick"],"Z.jotwick":["Y.jotwick"]})");
    EXPECT_EQ(fileText("W/To/.order"), R"(["D.jotwick","P.jotwick"])");
    // Q listed only P, so once P has left, Q's list is empty and its key goes as well. The links P
    // > C and C > D now live in the destination, which leaves an empty object.
    EXPECT_EQ(fileText("W/From/.subpages"), "{}");
    EXPECT_EQ(fileText("W/From/.order"), R"(["Q.jotwick","O.jotwick"])");
}

// The notes of a PDF are a hidden page named after it: Scan.pdf has .Scan.pdf.notes.jotwick. The
// requests name only the PDF, and both a move and a rename must bring the notes along, the rename
// giving them the new PDF's name.
TEST_F(MoveApi, APdfTakesItsNotesAlong) {
    put("W/From/Scan.pdf", "pdf");
    put("W/From/.Scan.pdf.notes.jotwick", "notes");
    EXPECT_EQ(post("/api/move", R"({"type":"file","notebook":"W","section":"From","file":"Scan.pdf",)"
                                R"("toNotebook":"W","toSection":"To"})")
                  .body,
              kOk);
    EXPECT_EQ(fileText("W/To/.Scan.pdf.notes.jotwick"), "notes");
    EXPECT_FALSE(has("W/From/.Scan.pdf.notes.jotwick"));
    EXPECT_EQ(post("/api/rename",
                   R"({"type":"file","notebook":"W","section":"To","file":"Scan.pdf","newName":"Paper.pdf"})")
                  .body,
              kOk);
    EXPECT_EQ(fileText("W/To/.Paper.pdf.notes.jotwick"), "notes");
    EXPECT_EQ(fileText("W/To/Paper.pdf"), "pdf");
    EXPECT_FALSE(has("W/To/.Scan.pdf.notes.jotwick"));
}

TEST_F(MoveApi, ANameTakenInTheDestinationStopsEverything) {
    // The clash is with D, two levels below the page being moved, so the whole set of descendants
    // has to be checked before the first file moves.
    put("W/To/D.jotwick", "other");
    auto res = movePage();
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(res.body, error("\"D\" already exists in \"To\""));
    // Seven is what SetUp put there: five pages, .subpages and .order. A smaller number would mean
    // that a part of the chain had already left.
    EXPECT_EQ(entries("W/From").size(), 7u);
    EXPECT_EQ(fileText("W/To/D.jotwick"), "other");
}

TEST_F(MoveApi, CyclesAndStaleLinksEndTheCollection) {
    // P lists itself, and C and D point back at each other and at P, so the walk must visit each
    // page once to come to an end. Gone has no file in the section and .order is no page, so
    // neither may be collected.
    put("W/From/.subpages",
        R"({"C.jotwick":["D.jotwick","P.jotwick","Gone.jotwick",".order"],"D.jotwick":["C.jotwick"],"P.jotwick":["C.jotwick","P.jotwick"]})");
    // A stale link must not count as a clash: this page has the same name as the dead link but
    // nothing is moving onto it, so the request succeeds and its content stays.
    put("W/To/Gone.jotwick", "unrelated");
    EXPECT_EQ(movePage().body, kOk);
    EXPECT_EQ(entries("W/To"),
              (std::vector<std::string>{".subpages", "C.jotwick", "D.jotwick", "Gone.jotwick", "P.jotwick"}));
    EXPECT_EQ(fileText("W/To/Gone.jotwick"), "unrelated");
    // The .order file is named in C's list, and moving it as if it were a page would take away the
    // section's own order.
    EXPECT_TRUE(has("W/From/.order"));
    EXPECT_EQ(fileText("W/From/.subpages"), "{}");
}

TEST_F(MoveApi, ANameWithASeparatorInTheHierarchyIsRefused) {
    // The child name comes from a file on disk and not from the request, so it has to be checked
    // separately. It is answered with the message for a taken name, and P stays where it was.
    put("W/From/.subpages", R"({"P.jotwick":["../../escape.jotwick"]})");
    auto res = movePage();
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(res.body, error("\"../../escape\" already exists in \"To\""));
    EXPECT_TRUE(has("W/From/P.jotwick"));
}

TEST_F(MoveApi, MovingWithinTheSameFolderOnlyWritesTheOrder) {
    EXPECT_EQ(post("/api/move", R"({"type":"file","notebook":"W","section":"From","file":"P.jotwick",)"
                                R"("toNotebook":"W","toSection":"From","order":["P.jotwick"]})")
                  .body,
              kOk);
    EXPECT_EQ(fileText("W/From/.order"), R"(["P.jotwick"])");
    EXPECT_EQ(entries("W/From").size(), 7u);
    // A section moved to its own notebook without an order changes nothing, and no .order is
    // created for W either.
    EXPECT_EQ(
        post("/api/move", R"({"type":"section","notebook":"W","section":"From","toNotebook":"W"})").body,
        kOk);
    EXPECT_TRUE(has("W/From/P.jotwick"));
    EXPECT_FALSE(has("W/.order"));
}

TEST_F(MoveApi, MovesASectionToAnotherNotebook) {
    folder("Home/Existing");
    // W's own order lists From, so the move has to take the name out of the source as well as
    // write the list sent for Home.
    put("W/.order", R"(["From","To"])");
    EXPECT_EQ(post("/api/move", R"({"type":"section","notebook":"W","section":"From","toNotebook":"Home",)"
                                R"("order":["From","Existing"]})")
                  .body,
              kOk);
    EXPECT_EQ(fileText("Home/From/P.jotwick"), "P.jotwick");
    EXPECT_EQ(fileText("W/.order"), R"(["To"])");
    EXPECT_EQ(fileText("Home/.order"), R"(["From","Existing"])");
    // Home already has an Existing folder, so a second one from W must be refused instead of the
    // two being merged.
    folder("W/Existing");
    auto res =
        post("/api/move", R"({"type":"section","notebook":"W","section":"Existing","toNotebook":"Home"})");
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(res.body, error("\"Home\" already has a section called \"Existing\""));
}

TEST_F(MoveApi, Refusals) {
    // An unsupported file such as x.txt is an invalid request here, where rename answers 403.
    // Folders and pages that don't exist are "invalid path", the same as ".." and an absolute
    // path.
    const Case cases[] = {
        {"{", 400, "invalid request"},
        {R"({"type":"file","section":"From","toNotebook":"W"})", 400, "invalid request"},
        {R"({"type":"file","notebook":"W","section":"From","toNotebook":"W","file":"P.jotwick"})", 400,
         "invalid request"},
        {R"({"type":"file","notebook":"W","section":"From","toNotebook":"W","toSection":"To","file":"x.txt"})",
         400, "invalid request"},
        {R"({"type":"file","notebook":"W","section":"From","toNotebook":"W","toSection":"None","file":"P.jotwick"})",
         400, "invalid path"},
        {R"({"type":"file","notebook":"W","section":"From","toNotebook":"W","toSection":"To","file":"N.jotwick"})",
         400, "invalid path"},
        {R"({"type":"file","notebook":"W","section":"From","toNotebook":"..","toSection":"To","file":"P.jotwick"})",
         400, "invalid path"},
        {R"({"type":"section","notebook":"W","section":"From","toNotebook":"/tmp"})", 400, "invalid path"},
        {R"({"type":"section","notebook":"W","section":"None","toNotebook":"W"})", 400, "invalid path"},
        {R"({"type":"page","notebook":"W","section":"From","toNotebook":"W"})", 400, "unknown type"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/move", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    EXPECT_EQ(entries("W/From").size(), 7u);
}

class SubpageApi : public testing::StoreApi {};

TEST_F(SubpageApi, AttachesDetachesAndReads) {
    // Nothing has been created yet, and a section without links reads as an empty object, not as
    // an error.
    EXPECT_EQ(get("/api/subpages?notebook=W&section=S").body, "{}");
    // Posts one link and returns the answer's body. No page files are ever put in place, so the
    // links are kept without them.
    auto attach = [&](const char* child, const char* parent) {
        return post("/api/subpage", std::string(R"({"notebook":"W","section":"S","child":")") + child +
                                        R"(","parent":")" + parent + "\"}")
            .body;
    };
    EXPECT_EQ(attach("C.jotwick", "P.jotwick"), kOk);  // creates the section folder
    EXPECT_EQ(attach("D.jotwick", "P.jotwick"), kOk);
    // A page has at most one parent, so attaching C to Q takes it from P, leaving P with D. When D
    // follows at the end, P's list is empty and P disappears; Q then holds C, E and D in the order
    // they were attached.
    EXPECT_EQ(attach("C.jotwick", "Q.jotwick"), kOk);
    EXPECT_EQ(attach("E.jotwick", "Q.jotwick"), kOk);
    EXPECT_EQ(attach("D.jotwick", "Q.jotwick"), kOk);
    EXPECT_EQ(get("/api/subpages?notebook=W&section=S").body,
              R"({"Q.jotwick":["C.jotwick","E.jotwick","D.jotwick"]})");
    // An empty parent detaches the page, and the siblings close up around it.
    EXPECT_EQ(attach("E.jotwick", ""), kOk);
    EXPECT_EQ(get("/api/subpages?notebook=W&section=S").body, R"({"Q.jotwick":["C.jotwick","D.jotwick"]})");
    // Reading hands out the file's text without parsing it, so even text that is not JSON comes
    // back unchanged.
    put("W/S/.subpages", "kept as it is");
    EXPECT_EQ(get("/api/subpages?notebook=W&section=S").body, "kept as it is");
    EXPECT_EQ(attach("C.jotwick", "P.jotwick"), kOk);  // unreadable links start afresh
    EXPECT_EQ(fileText("W/S/.subpages"), R"({"P.jotwick":["C.jotwick"]})");
}

TEST_F(SubpageApi, Refusals) {
    // The parent in the fourth row is ..\P once the JSON is decoded, so a backslash counts as a
    // separator just like the slash in "a/b".
    const Case cases[] = {
        {R"({"notebook":"W","section":"S"})", 400, "invalid request"},
        {R"({"notebook":"W","child":"C"})", 400, "invalid request"},
        {R"({"notebook":"W","section":"S","child":"a/b"})", 400, "invalid path"},
        {R"({"notebook":"W","section":"S","child":"C","parent":"..\\P"})", 400, "invalid path"},
        {R"({"notebook":"..","section":"S","child":"C"})", 400, "invalid path"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/subpage", c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, error(c.message)) << c.body;
    }
    // A name that is present but unusable gets the same answer as a missing one; %2F decodes to a
    // lone slash.
    for (const char* query : {"notebook=W", "section=S", "notebook=W&section=..", "notebook=%2F&section=S"}) {
        auto res = get(std::string("/api/subpages?") + query);
        EXPECT_EQ(res.status, 400) << query;
        EXPECT_EQ(res.body, error("missing params")) << query;
    }
    // Attaching creates the section folder, so an empty top level shows that the names were
    // checked before anything was created.
    EXPECT_EQ(entries(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace store
