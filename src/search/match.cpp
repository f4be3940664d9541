#include "search/match.h"

#include <algorithm>

#include "base/text.h"
#include "pagefile/format.h"
#include "search/fold.h"

namespace search {
namespace {

constexpr int kTitleBonus = 3;           // a title's worst fit still beats a text's best
constexpr std::size_t kBefore = 40;      // characters shown before a match
constexpr std::size_t kSnippet = 120;    // characters in a snippet at most (a longer match excepted)
constexpr std::size_t kWordSearch = 16;  // how far an edge moves to fall between words
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kSkipWords = 4;
constexpr int kRunBits =
    11;  // 2,048 bits of runs per page  // words this long or longer are found by skipping

struct Found {
    Fit fit = Fit::substring;
    std::size_t pos = std::string_view::npos;
    bool found() const { return pos != std::string_view::npos; }
};

// The best-fitting occurrence of `word` in `folded` (the first of equal fit).
Found bestFit(std::string_view folded, std::string_view word) {
    Found best;
    for (std::size_t pos = folded.find(word); pos != std::string_view::npos;
         pos = folded.find(word, pos + 1)) {
        Fit fit = fitAt(folded, pos, word.size());
        if (!best.found() || fit > best.fit) best = {fit, pos};
        if (fit == Fit::word) break;
    }
    return best;
}

// The place shown for a page: the title or one text box, and the match inside it.
struct Place {
    int element = -1;  // -1: the title
    Found found;
    std::size_t length = 0;
};

// Characters (code points) of `text` and where each starts.
std::vector<std::size_t> charStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size(); pos += base::decodeUtf8(text, pos).length)
        starts.push_back(pos);
    starts.push_back(text.size());
    return starts;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        base::CodePoint cp = base::decodeUtf8(text, pos);
        units += cp.value >= 0x10000 ? 2 : 1;
        pos += cp.length;
    }
    return units;
}

std::size_t charCount(std::string_view text) {
    return charStarts(text).size() - 1;
}

bool spaceAt(std::string_view text, const std::vector<std::size_t>& starts, std::size_t i) {
    return base::isUnicodeSpace(base::decodeUtf8(text, starts[i]).value);
}

// Line ends and tabs become spaces (one for one, so positions keep).
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return out;
}

// The piece of `text` around the match at folded byte `pos` (`length` bytes), cut
// between words where that is near, with an ellipsis where text was left out.
void cutSnippet(Hit& hit, std::string_view text, std::string_view folded, std::size_t pos,
                std::size_t length) {
    // Folding keeps one character for one, so character positions carry over.
    const std::size_t first = charCount(folded.substr(0, pos));
    const std::size_t count = charCount(folded.substr(pos, length));
    const std::vector<std::size_t> starts = charStarts(text);
    const std::size_t total = starts.size() - 1;
    std::size_t begin = first > kBefore ? first - kBefore : 0;
    if (begin > 0) {
        for (std::size_t i = begin; i < first && i < begin + kWordSearch; ++i) {
            if (spaceAt(text, starts, i)) {
                begin = i + 1;
                break;
            }
        }
    }
    std::size_t end = std::min(total, std::max(begin + kSnippet, first + count));
    if (end < total) {
        for (std::size_t i = end; i > first + count && i + kWordSearch > end; --i) {
            if (spaceAt(text, starts, i - 1)) {
                end = i - 1;
                break;
            }
        }
    }
    std::string before = begin > 0 ? std::string(kEllipsis) : std::string();
    before += oneLine(text.substr(starts[begin], starts[first] - starts[begin]));
    std::string match = oneLine(text.substr(starts[first], starts[first + count] - starts[first]));
    std::string after = oneLine(text.substr(starts[first + count], starts[end] - starts[first + count]));
    if (end < total) after += kEllipsis;
    hit.matchStart = utf16Length(before);
    hit.matchLength = utf16Length(match);
    hit.snippet = before + match + after;
}

// Calls `use` with the bit of every run of three bytes in `text`.
template <class Use>
void forEachRun(std::string_view text, Use use) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        const auto a = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + 1]));
        const auto c = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + 2]));
        const std::uint32_t hash = (a << 16 | b << 8 | c) * 0x9E3779B1u;
        use(static_cast<std::uint16_t>(hash >> (32 - kRunBits)));
    }
}

}  // namespace

std::vector<std::string> queryWords(std::string_view query) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < query.size()) {
        std::size_t start = pos;
        while (pos < query.size() && !base::isUnicodeSpace(base::decodeUtf8(query, pos).value))
            pos += base::decodeUtf8(query, pos).length;
        if (pos > start) {
            std::string word = foldText(query.substr(start, pos - start));
            if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
        }
        if (pos < query.size()) pos += base::decodeUtf8(query, pos).length;
    }
    return words;
}

void IndexedPage::setTitle(std::string text) {
    title = std::move(text);
    foldedTitle = foldText(title);
    forEachRun(foldedTitle, [&](std::uint16_t bit) { runs[bit / 64] |= std::uint64_t{1} << (bit % 64); });
}

void IndexedPage::addText(int element, std::string text, int pdfPage) {
    if (!folded.empty()) folded.push_back('\n');
    const std::size_t begin = folded.size();
    folded += foldText(text);
    forEachRun(std::string_view(folded).substr(begin),
               [&](std::uint16_t bit) { runs[bit / 64] |= std::uint64_t{1} << (bit % 64); });
    texts.push_back({element, std::move(text), begin, folded.size(), pdfPage});
}

Query::Query(std::string_view text) : words_(queryWords(text)) {
    searchers_.reserve(words_.size());
    for (const std::string& word : words_) {
        searchers_.emplace_back(word.data(), word.data() + word.size());
        runs_.emplace_back();
        forEachRun(word, [&](std::uint16_t bit) { runs_.back().push_back(bit); });
    }
}

bool Query::mayOccurIn(std::size_t i, const IndexedPage& page) const {
    for (std::uint16_t bit : runs_[i])
        if (!(page.runs[bit / 64] >> (bit % 64) & 1)) return false;
    return true;
}

bool Query::occursIn(std::size_t i, std::string_view folded) const {
    // Short words are found fastest by looking for their first byte; longer ones let the
    // searcher skip ahead by up to their length.
    if (words_[i].size() < kSkipWords) return folded.find(words_[i]) != std::string_view::npos;
    const char* end = folded.data() + folded.size();
    return searchers_[i](folded.data(), end).first != end;
}

std::optional<Match> matchPage(const IndexedPage& page, const Query& query) {
    const std::vector<std::string>& words = query.words();
    // Most pages lack a word: they are passed over before anything else is looked at.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!query.mayOccurIn(i, page)) return std::nullopt;
        if (!query.occursIn(i, page.folded) && page.foldedTitle.find(words[i]) == std::string::npos)
            return std::nullopt;
    }
    // Per word: its best fit on the page; per text box: how many words it holds.
    std::vector<int> wordsIn(page.texts.size(), 0), fitIn(page.texts.size(), 0);
    bool allInTitle = true;
    Found titleFirst;
    int score = 0;
    for (const std::string& word : words) {
        Found inTitle = bestFit(page.foldedTitle, word);
        int best = inTitle.found() ? kTitleBonus + static_cast<int>(inTitle.fit) : 0;
        if (inTitle.found() && !titleFirst.found()) titleFirst = inTitle;
        allInTitle = allInTitle && inTitle.found();
        for (std::size_t t = 0; t < page.texts.size(); ++t) {
            Found inText = bestFit(page.foldedText(page.texts[t]), word);
            if (!inText.found()) continue;
            best = std::max(best, static_cast<int>(inText.fit));
            ++wordsIn[t];
            fitIn[t] += static_cast<int>(inText.fit);
        }
        if (best == 0) return std::nullopt;
        score += best;
    }

    Match match{score, -1, 0, words[0].size()};
    if (allInTitle) {
        match.pos = titleFirst.pos;
        return match;
    }
    std::size_t shown = 0;
    for (std::size_t t = 1; t < page.texts.size(); ++t) {
        if (wordsIn[t] > wordsIn[shown] || (wordsIn[t] == wordsIn[shown] && fitIn[t] > fitIn[shown]))
            shown = t;
    }
    match.text = static_cast<int>(shown);
    // The match shown is the first word of the query that this box holds.
    for (const std::string& word : words) {
        Found found = bestFit(page.foldedText(page.texts[shown]), word);
        if (!found.found()) continue;
        match.pos = found.pos;
        match.length = word.size();
        break;
    }
    return match;
}

Hit describe(const IndexedPage& page, const Match& match) {
    Hit hit{page.notebook, page.section, page.file, page.title, {}, 0, 0, -1};
    if (match.text < 0) {
        cutSnippet(hit, page.title, page.foldedTitle, match.pos, match.length);
    } else {
        const IndexedText& box = page.texts[static_cast<std::size_t>(match.text)];
        cutSnippet(hit, box.text, page.foldedText(box), match.pos, match.length);
        hit.element = box.element;
        hit.pdfPage = box.pdfPage;
    }
    return hit;
}

std::string titleOf(std::string_view file) {
    std::string lower = base::lowerAscii(file);
    for (std::string_view ext : {pagefile::kExtension, std::string_view(".pdf")}) {
        if (lower.ends_with(ext)) return std::string(file.substr(0, file.size() - ext.size()));
    }
    return std::string(file);
}

}  // namespace search
