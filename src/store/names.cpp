#include "store/names.h"

#include <fmt/format.h>

#include <array>

namespace store {
namespace {

constexpr std::string_view kForbiddenChars = "/\\:*?\"<>|";

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool isContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point that starts at text[pos] (UTF-8), and its length in bytes. Bytes that
// are not valid UTF-8 count as one character each.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length <= 1 || pos + length > text.size()) return {lead, 1};
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuationByte(byte(pos + i))) return {lead, 1};
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    return {cp, length};
}

// The start of the character that ends at text[end - 1].
std::size_t lastCharStart(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuationByte(static_cast<unsigned char>(text[start])))
        --start;
    return start;
}

bool isSpace(char32_t c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isReservedDeviceName(std::string_view name) {
    std::string stem = lowerAscii(name.substr(0, name.find('.')));
    for (auto device : kDeviceNames) {
        if (stem == lowerAscii(device)) return true;
    }
    return false;
}

std::string_view trimChars(std::string_view text, std::string_view chars, bool front, bool back) {
    while (front && !text.empty() && chars.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (back && !text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty()) {
        auto [cp, length] = decodeAt(text, 0);
        if (!isSpace(cp)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = lastCharStart(text, text.size());
        auto [cp, length] = decodeAt(text, start);
        if (start + length != text.size() || !isSpace(cp)) break;
        text.remove_suffix(length);
    }
    return text;
}

Status checkNewName(std::string_view name) {
    if (trimSpace(name).empty()) return makeError("name can't be empty");
    if (name.find_first_of(kForbiddenChars) != std::string_view::npos) {
        return makeError("names can't contain / \\ : * ? \" < > |");
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return makeError("name contains a control character");
    }
    if (name.front() == '.') return makeError("names can't start with a dot");
    if (name.back() == '.' || name.back() == ' ') return makeError("names can't end with a dot or a space");
    if (isReservedDeviceName(name)) return makeError(fmt::format("\"{}\" is reserved by Windows", name));
    if (name.size() > kMaxNameBytes) return makeError("name is too long");
    return {};
}

bool isAllowedExtension(std::string_view name) {
    std::string lower = lowerAscii(name);
    return lower.ends_with(".jotwick") || lower.ends_with(".pdf");
}

std::string cleanName(std::string_view name, std::string_view fallback) {
    std::string replaced(name);
    for (char& c : replaced) {
        if (static_cast<unsigned char>(c) < 0x20 || kForbiddenChars.find(c) != std::string_view::npos)
            c = '-';
    }
    // Repeated until nothing changes, so that no name comes out beginning with a dot
    // (" . .x" would otherwise become ".x", a name that never shows).
    std::string_view text = replaced;
    std::size_t before;
    do {
        before = text.size();
        text = trimSpace(text);
        text = trimChars(text, ".", true, false);
        text = trimSpace(text);
        text = trimChars(text, ". ", false, true);
    } while (text.size() != before);

    // At most 120 characters, and at most kMaxNameBytes bytes: file systems that count
    // bytes (255 at most) must still take the name with " (n)" and an extension added.
    constexpr std::size_t kMaxChars = 120;
    std::size_t end = 0;
    for (std::size_t chars = 0; end < text.size() && chars < kMaxChars; ++chars) {
        const std::size_t length = decodeAt(text, end).second;
        if (end + length > kMaxNameBytes) break;
        end += length;
    }
    text = text.substr(0, end);

    return text.empty() ? std::string(fallback) : std::string(text);
}

std::string uniqueIn(std::set<std::string>& taken, std::string_view base, std::string_view ext) {
    std::string candidate = fmt::format("{}{}", base, ext);
    for (int n = 2; taken.contains(lowerAscii(candidate)); ++n)
        candidate = fmt::format("{} ({}){}", base, n, ext);
    taken.insert(lowerAscii(candidate));
    return candidate;
}

std::string displayName(std::string_view name) {
    constexpr std::string_view kPageExt = ".jotwick";
    if (name.ends_with(kPageExt)) name.remove_suffix(kPageExt.size());
    return std::string(name);
}

}  // namespace store
