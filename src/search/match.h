// Matching the words of a query against one page: where they are found, how well, and
// the piece of text shown around the match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// One text box of a page as the index keeps it: its text, and where its folded form sits
// in the page's folded text.
struct IndexedText {
    int element = 0;
    std::string text;
    std::size_t begin = 0, end = 0;
    int pdfPage = 0;  // of a PDF's text or its notes: the PDF page it is on, from 1; 0 otherwise
};

// One page (or PDF) of the store as the index keeps it. The folded texts of all its text
// boxes are kept as one, separated by line feeds, so that a page without a word is
// passed over with one search.
struct IndexedPage {
    std::string notebook, section, file;
    std::string title, foldedTitle;
    std::string folded;
    std::vector<IndexedText> texts;
    // Which runs of three bytes the folded title and texts hold, hashed to one bit each:
    // a word with a run whose bit is clear is not on the page, and the page is passed
    // over without a search.
    std::array<std::uint64_t, 32> runs{};

    void setTitle(std::string title);
    void addText(int element, std::string text, int pdfPage = 0);
    std::string_view foldedText(const IndexedText& box) const {
        return std::string_view(folded).substr(box.begin, box.end - box.begin);
    }
};

// One page found: the three names that /api/read takes, the page's title, a short piece
// of text with the match, where the match sits in it (in UTF-16 code units, as scripts
// count), and the text box it is in (-1 for the title and a PDF's own text); in a PDF, the
// page of the PDF the match is on (from 1; 0 for its title and for pages).
struct Hit {
    std::string notebook, section, file, title, snippet;
    std::size_t matchStart = 0, matchLength = 0;
    int element = -1;
    int pdfPage = 0;
};

// Where the words were found on a page, and how well (higher is better).
struct Match {
    int score = 0;
    int text = -1;  // the text box shown, as an index into IndexedPage::texts; -1: the title
    std::size_t pos = 0, length = 0;  // the match shown, in bytes of the folded text
};

// The words of a query: folded, split at white space, each once.
std::vector<std::string> queryWords(std::string_view query);

// A query's words, each with a searcher made once for all the pages searched.
class Query {
  public:
    explicit Query(std::string_view text);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::vector<std::string>& words() const { return words_; }
    bool empty() const { return words_.empty(); }
    // Whether word `i` occurs anywhere in `folded`.
    bool occursIn(std::size_t i, std::string_view folded) const;
    // False when word `i` cannot be on the page: a run of it is missing there.
    bool mayOccurIn(std::size_t i, const IndexedPage& page) const;

  private:
    std::vector<std::string> words_;
    std::vector<std::vector<std::uint16_t>> runs_;  // per word, the bits of its runs
    std::vector<std::boyer_moore_horspool_searcher<const char*>> searchers_;
};

// Where the words are on the page, when every word is found in its title or its text boxes. A word in the
// title counts more than one in a text box; in either, a whole word more than the start
// of a word, and that more than a piece inside a word.
std::optional<Match> matchPage(const IndexedPage& page, const Query& query);

// The hit as answers show it: the match with some text around it.
Hit describe(const IndexedPage& page, const Match& match);

// The title shown for a file of the store: its name without ".jotwick" or ".pdf".
std::string titleOf(std::string_view file);

}  // namespace search
