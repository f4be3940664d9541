#include "search/fold.h"

#include "base/text.h"

namespace search {
namespace {

// Within a block where capitals and small letters alternate, the capital sits at the
// even (or, with `oddCapital`, the odd) code point and its small letter right after it.
char32_t foldPair(char32_t c, bool oddCapital) {
    bool capital = ((c & 1) == 1) == oddCapital;
    return capital ? c + 1 : c;
}

char32_t foldLatin(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c < 0x100 || c > 0x17F) return c;
    if (c == 0x130) return U'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return U's';
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return foldPair(c, false);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return foldPair(c, true);
    return c;
}

char32_t foldGreek(char32_t c) {
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c == 0x3C2) return 0x3C3;  // final sigma matches sigma
    return c;
}

char32_t foldCyrillic(char32_t c) {
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x4C0) return 0x4CF;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return foldPair(c, false);
    if (c >= 0x4C1 && c <= 0x4CE) return foldPair(c, true);
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char32_t foldCase(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
    if (c < 0x180) return foldLatin(c);
    if (c >= 0x370 && c < 0x400) return foldGreek(c);
    if (c >= 0x400 && c < 0x530) return foldCyrillic(c);
    return c;
}

std::string foldText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // The common case, a run of ASCII, is folded in one go without decoding.
        std::size_t end = pos;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
        if (end > pos) {
            const std::size_t at = out.size();
            out.resize(at + (end - pos));
            char* to = out.data() + at;
            for (std::size_t i = pos; i < end; ++i) {
                const char c = text[i];
                *to++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
            }
            pos = end;
            continue;
        }
        base::CodePoint cp = base::decodeUtf8(text, pos);
        appendUtf8(out, foldCase(cp.value));
        pos += cp.length;
    }
    return out;
}

bool isWordChar(char32_t c) {
    if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (base::isUnicodeSpace(c)) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    return c != 0xFFFD;
}

Fit fitAt(std::string_view folded, std::size_t pos, std::size_t length) {
    bool startsWord =
        pos == 0 || !isWordChar(base::decodeUtf8(folded, base::lastCharStart(folded, pos)).value);
    if (!startsWord) return Fit::substring;
    std::size_t end = pos + length;
    bool endsWord = end >= folded.size() || !isWordChar(base::decodeUtf8(folded, end).value);
    return endsWord ? Fit::word : Fit::prefix;
}

}  // namespace search
