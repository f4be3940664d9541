// Matching the words of a query against one page: where they are found, how well, and
// the piece of text shown around the match.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// One text box of a page as the index keeps it: its text and the folded form.
struct IndexedText {
    int element = 0;
    std::string text;
    std::string folded;
};

// One page (or PDF) of the store as the index keeps it.
struct IndexedPage {
    std::string notebook, section, file;
    std::string title, foldedTitle;
    std::vector<IndexedText> texts;
};

// One page found: the three names that /api/read takes, the page's title, a short piece
// of text with the match, where the match sits in it (in UTF-16 code units, as scripts
// count), and the text box it is in (-1 for the title).
struct Hit {
    std::string notebook, section, file, title, snippet;
    std::size_t matchStart = 0, matchLength = 0;
    int element = -1;
};

// Where the words were found on a page, and how well (higher is better).
struct Match {
    int score = 0;
    int text = -1;  // the text box shown, as an index into IndexedPage::texts; -1: the title
    std::size_t pos = 0, length = 0;  // the match shown, in bytes of the folded text
};

// The words of a query: folded, split at white space, each once.
std::vector<std::string> queryWords(std::string_view query);

// Where the words are on the page, when every word is found in its title or its text boxes. A word in the
// title counts more than one in a text box; in either, a whole word more than the start
// of a word, and that more than a piece inside a word.
std::optional<Match> matchPage(const IndexedPage& page, const std::vector<std::string>& words);

// The hit as answers show it: the match with some text around it.
Hit describe(const IndexedPage& page, const Match& match);

// The title shown for a file of the store: its name without ".jotwick" or ".pdf".
std::string titleOf(std::string_view file);

}  // namespace search
