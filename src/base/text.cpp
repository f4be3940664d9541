#include "base/text.h"

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

CodePoint decodeUtf8(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 1) return {lead, 1};
    if (length == 0 || pos + length > text.size()) return {kReplacement, 1};
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuationByte(byte(pos + i))) return {kReplacement, 1};
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    return {cp, length};
}

std::size_t lastCharStart(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuationByte(static_cast<unsigned char>(text[start])))
        --start;
    return start;
}

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty()) {
        const CodePoint first = decodeUtf8(text, 0);
        if (!isUnicodeSpace(first.value)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        const std::size_t start = lastCharStart(text, text.size());
        const CodePoint last = decodeUtf8(text, start);
        if (start + last.length != text.size() || !isUnicodeSpace(last.value)) break;
        text.remove_suffix(last.length);
    }
    return text;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace base
