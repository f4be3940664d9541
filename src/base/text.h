// Small text helpers that every layer shares: UTF-8 stepping, Unicode spaces, ASCII case,
// HTML escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The code point that starts at text[pos] and its length in bytes. A byte that does not
// start a valid sequence is taken alone, as U+FFFD.
struct CodePoint {
    char32_t value;
    std::size_t length;
};
CodePoint decodeUtf8(std::string_view text, std::size_t pos);

// Where the last character before `end` starts (stepping back over continuation bytes).
std::size_t lastCharStart(std::string_view text, std::size_t end);

// The white-space characters of Unicode (tabs, line ends, spaces of every width).
bool isUnicodeSpace(char32_t c);

// `text` without the white space at either end.
std::string_view trimSpace(std::string_view text);

// ASCII letters compared without regard to case; other bytes exactly.
bool equalFold(std::string_view a, std::string_view b);
std::string lowerAscii(std::string_view text);

// `text` with the characters that HTML gives a meaning (& < > " ') written as references,
// for text and attribute values alike.
std::string escapeHtml(std::string_view text);

// The value of one hexadecimal digit, or -1.
int hexValue(char c);

}  // namespace base
