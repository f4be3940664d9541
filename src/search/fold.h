// Text comparison for search: letters compared without regard to case (Latin, Greek and
// Cyrillic), and which characters make up words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace search {

// The lower-case form of one character for comparison; characters outside the folded
// scripts stay as they are. Always one character for one, so positions carry over.
char32_t foldCase(char32_t c);

// `text` with every character folded. The folded text has as many characters as the
// original, so the n-th character of one is the n-th of the other.
std::string foldText(std::string_view text);

// Letters and digits of any script (anything that is not white space, punctuation or a
// symbol of the common blocks).
bool isWordChar(char32_t c);

// Where a found piece of folded text sits among the words around it.
enum class Fit { substring = 1, prefix = 2, word = 3 };
Fit fitAt(std::string_view folded, std::size_t pos, std::size_t length);

}  // namespace search
