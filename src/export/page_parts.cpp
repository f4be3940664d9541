#include "export/page_parts.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "base/base64.h"
#include "base/text.h"
#include "http/percent.h"
#include "store/names.h"

namespace notebook_export {
namespace {

// The extension a picture is written with; pictures of other types keep none that a
// program would open by itself.
std::string_view pictureExtension(std::string_view mime) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {{"image/png", ".png"},
                                                                               {"image/jpeg", ".jpg"},
                                                                               {"image/gif", ".gif"},
                                                                               {"image/bmp", ".bmp"},
                                                                               {"image/webp", ".webp"}};
    for (const auto& [type, ext] : kTypes)
        if (type == mime) return ext;
    return ".bin";
}

// The name split before its extension ("notes.txt" -> "notes", ".txt").
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string percentEncoded(std::string_view text) {
    return http::percentEncode(text, "-._~");
}

// --- Plain addresses in text -----------------------------------------------------------

bool isAsciiAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The length of the white space (ASCII, no-break or ideographic) or of a character that
// no address holds (controls, angle brackets, double quotes) at `text[i]`; 0 for another.
std::size_t stopAt(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"') return 1;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xE3\x80\x80")) return 3;
    return 0;
}

// The length of the address that begins at `text[i]`, 0 when none does: a scheme (or
// "www.") at the start of a word, then anything up to white space, less the punctuation
// that ends it, with something left after the scheme.
std::size_t addressAt(std::string_view text, std::size_t i) {
    if (i > 0 &&
        (isAsciiAlnum(text[i - 1]) || std::string_view("@.-_/+").find(text[i - 1]) != std::string_view::npos))
        return 0;
    if (std::string_view("hHmMwW").find(text[i]) == std::string_view::npos)
        return 0;  // the common case, quickly
    const std::string lower = base::lowerAscii(text.substr(i, 8));
    std::size_t scheme = 0;
    for (std::string_view start : {"https://", "http://", "mailto:", "www."})
        if (lower.starts_with(start)) {
            scheme = start.size();
            break;
        }
    if (scheme == 0) return 0;
    std::size_t end = i + scheme;
    while (end < text.size() && stopAt(text, end) == 0) ++end;
    while (end > i + scheme && std::string_view(".,;:!?)").find(text[end - 1]) != std::string_view::npos)
        --end;
    return end > i + scheme ? end - i : 0;
}

// A run without a link, split where addresses stand in it; those pieces link to them.
void addSplitAtAddresses(std::vector<pagefile::Run>& runs, const pagefile::Run& run) {
    const auto piece = [&](std::size_t begin, std::size_t end, bool address) {
        if (end == begin) return;
        pagefile::Run& out = runs.emplace_back(run);
        out.text = run.text.substr(begin, end - begin);
        if (address)
            out.href = base::lowerAscii(out.text).starts_with("www.") ? "http://" + out.text : out.text;
    };
    std::size_t plain = 0;
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        if (const std::size_t length = addressAt(run.text, i)) {
            piece(plain, i, false);
            piece(i, i + length, true);
            plain = i + length;
            i = plain - 1;
        }
    }
    piece(plain, run.text.size(), false);
}

// "type/subtype" of letters, digits and "+-.", as a data: URL may carry it unquoted.
bool isPlainMime(std::string_view mime) {
    const std::size_t slash = mime.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == mime.size()) return false;
    for (std::size_t i = 0; i < mime.size(); ++i)
        if (i != slash && !isAsciiAlnum(mime[i]) &&
            std::string_view("+-.").find(mime[i]) == std::string_view::npos)
            return false;
    return true;
}

}  // namespace

PageAssets pageAssets(const pagefile::Page& page, std::string_view title) {
    PageAssets assets{store::cleanName(std::string(title) + " files", "files"), {}};
    std::set<std::string> taken;
    int pictures = 0;
    for (const pagefile::Element& element : page.elements) {
        std::string name;
        if (const auto* picture = std::get_if<pagefile::Picture>(&element)) {
            name = store::uniqueIn(taken, "picture-" + std::to_string(++pictures),
                                   pictureExtension(picture->mime));
        } else if (const auto* file = std::get_if<pagefile::Attachment>(&element)) {
            const std::string clean = store::cleanName(file->name, "attachment");
            const auto [base, ext] = splitExtension(clean);
            name = store::uniqueIn(taken, base, ext);
        }
        assets.names.push_back(std::move(name));
    }
    return assets;
}

std::string_view assetBytes(const pagefile::Element& element) {
    if (const auto* picture = std::get_if<pagefile::Picture>(&element)) return picture->bytes;
    if (const auto* file = std::get_if<pagefile::Attachment>(&element)) return file->bytes;
    return {};
}

std::string assetLink(std::string_view folder, std::string_view name) {
    return percentEncoded(folder) + "/" + percentEncoded(name);
}

bool isColor(std::string_view color) {
    if ((color.size() != 4 && color.size() != 7) || color[0] != '#') return false;
    for (char c : color.substr(1))
        if (base::hexValue(c) < 0) return false;
    return true;
}

std::vector<int> listNumbers(const std::vector<pagefile::Paragraph>& paragraphs) {
    std::vector<int> numbers, counts;  // counts[d]: the last number at indent d, 0 for none
    numbers.reserve(paragraphs.size());
    for (const pagefile::Paragraph& paragraph : paragraphs) {
        const auto indent = static_cast<std::size_t>(std::max(paragraph.indent, 0));
        const bool numbered = paragraph.list.type == pagefile::ListType::number;
        counts.resize(numbered ? indent + 1 : std::min(counts.size(), indent));
        if (!numbered) {
            numbers.push_back(0);
            continue;
        }
        int& count = counts[indent];
        count = paragraph.list.start > 0 ? paragraph.list.start : count > 0 ? count + 1 : 1;
        numbers.push_back(count);
    }
    return numbers;
}

namespace {

// The symbols of the tag shapes OneNote numbers (beyond its check boxes, which are to-dos),
// as characters that say the same in text.
constexpr std::pair<int, std::string_view> kTagSymbols[] = {
    {13, "\u2605"}, {14, "\u2691"},     {15, "?"},      {16, "\u2192"},     {17, "!"},
    {18, "\u260E"}, {19, "\U0001F4C5"}, {20, "\u23F0"}, {21, "\U0001F4A1"}, {22, "\U0001F4CC"},
    {23, "\u2302"}, {24, "\U0001F4AC"}, {25, "\u263A"}, {26, "\U0001F397"}, {27, "\U0001F511"},
    {29, "\u2460"}, {31, "\u2461"},     {33, "\u2462"}, {34, "\u2734"},     {35, "\u2713"},
    {36, "\u25CF"}, {37, "\u2193"},     {38, "\u2190"}, {39, "\u25C9"},     {40, "\u2605"},
    {41, "\u2600"}, {42, "\u25CE"},     {43, "\u25B2"}, {44, "\u2602"},     {45, "\u2191"},
    {46, "\u2715"}, {47, "\u2715"},
};

// The symbol a tag shows: its shape's, else its type's; "" for none known.
std::string_view tagSymbol(const pagefile::Tag& tag) {
    for (const auto& [shape, symbol] : kTagSymbols)
        if (shape == tag.shape) return symbol;
    if (tag.type == pagefile::TagType::important) return "\u2605";
    if (tag.type == pagefile::TagType::question) return "?";
    return {};
}

// The label a tag shows: its own, else its type's name; a generic tag without a label is
// named only when it has no symbol to show.
std::string namedLabel(const pagefile::Tag& tag, bool symbol) {
    if (!tag.label.empty()) return tag.label;
    if (tag.type == pagefile::TagType::important) return "Important";
    if (tag.type == pagefile::TagType::question) return "Question";
    return symbol ? "" : "Tag";
}

}  // namespace

std::string tagLabel(const pagefile::Tag& tag) {
    if (tag.type == pagefile::TagType::none || tag.type == pagefile::TagType::todo) return {};
    const std::string_view symbol = tagSymbol(tag);
    const std::string label = namedLabel(tag, !symbol.empty());
    if (symbol.empty() || label.empty()) return symbol.empty() ? label : std::string(symbol);
    return std::string(symbol) + " " + label;
}

std::string inkNote(int strokes) {
    if (strokes <= 0) return {};
    const std::string what = strokes == 1 ? "1 ink stroke" : std::to_string(strokes) + " ink strokes";
    return "This page also holds " + what + ", which the export leaves out.";
}

std::vector<pagefile::Run> joinedRuns(const pagefile::Paragraph& paragraph) {
    std::vector<pagefile::Run> joined;
    for (const pagefile::Run& run : paragraph.runs) {
        if (run.text.empty()) continue;
        if (!joined.empty() && joined.back().sameFormat(run))
            joined.back().text += run.text;
        else
            joined.push_back(run);
    }
    std::vector<pagefile::Run> runs;
    for (const pagefile::Run& run : joined) {
        if (run.href.empty())
            addSplitAtAddresses(runs, run);
        else
            runs.push_back(run);
    }
    return runs;
}

std::string dataUrl(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(isPlainMime(mime) ? mime : "application/octet-stream") + ";base64," +
           base::base64(bytes);
}

}  // namespace notebook_export
