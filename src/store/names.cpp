#include "store/names.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "pagefile/format.h"
#include "platform/utf8_path.h"

namespace store {
namespace {

constexpr std::string_view kForbiddenChars = "/\\:*?\"<>|";

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Compares the part before the first dot, in any letter case: "con.txt" counts as reserved like
// "CON", while "COM10" does not.
bool isReservedDeviceName(std::string_view name) {
    std::string stem = base::lowerAscii(name.substr(0, name.find('.')));
    for (auto device : kDeviceNames) {
        if (stem == base::lowerAscii(device)) return true;
    }
    return false;
}

std::string_view trimChars(std::string_view text, std::string_view chars, bool front, bool back) {
    while (front && !text.empty() && chars.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (back && !text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// The length of the UTF-8 character at `i`, or 0 when the bytes there are not UTF-8.
std::size_t utf8LengthAt(std::string_view name, std::size_t i) {
    const auto [value, length] = base::decodeUtf8(name, i);
    if (value == 0xFFFD && length == 1) return 0;  // a byte that starts no sequence
    // Overlong forms, UTF-16 surrogates and values beyond Unicode are not UTF-8 either.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return length;
}

// Each byte that is not part of a UTF-8 character becomes "-".
std::string replaceNonUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8LengthAt(name, i);
        out += length == 0 ? std::string_view("-") : name.substr(i, length);
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8LengthAt(name, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

Status checkNewName(std::string_view name) {
    // Comes first because front() and back() further down need at least one character.
    if (base::trimSpace(name).empty()) return makeError("name can't be empty");
    if (!isValidUtf8(name)) return makeError("invalid name");
    if (name.find_first_of(kForbiddenChars) != std::string_view::npos) {
        return makeError("names can't contain / \\ : * ? \" < > |");
    }
    for (char c : name) {
        // Without the cast, bytes of non-ASCII letters would be negative where char is signed and
        // would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return makeError("name contains a control character");
    }
    if (name.front() == '.') return makeError("names can't start with a dot");
    if (name.back() == '.' || name.back() == ' ') return makeError("names can't end with a dot or a space");
    if (isReservedDeviceName(name)) return makeError(fmt::format("\"{}\" is reserved by Windows", name));
    if (name.size() > kMaxNameBytes) return makeError("name is too long");
    return {};
}

bool isAllowedExtension(std::string_view name) {
    std::string lower = base::lowerAscii(name);
    return lower.ends_with(pagefile::kExtension) || lower.ends_with(".pdf");
}

bool isPdfNotesName(std::string_view name) {
    constexpr std::string_view kNotes = ".notes.jotwick";
    if (!name.starts_with('.') || !base::lowerAscii(name).ends_with(kNotes)) return false;
    const std::string_view pdf = name.substr(1, name.size() - 1 - kNotes.size());
    return base::lowerAscii(pdf).ends_with(".pdf") && checkNewName(pdf).has_value();
}

std::string pdfNotesNameOf(std::string_view pdfName) {
    return fmt::format(".{}.notes.jotwick", pdfName);
}

std::filesystem::path pdfNotesPath(const std::filesystem::path& pdfPath) {
    return pdfPath.parent_path() / platform::fromUtf8(pdfNotesNameOf(platform::toUtf8(pdfPath.filename())));
}

std::string cleanName(std::string_view name, std::string_view fallback) {
    std::string replaced = replaceNonUtf8(name);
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
        text = base::trimSpace(text);
        text = trimChars(text, ".", true, false);
        text = base::trimSpace(text);
        text = trimChars(text, ". ", false, true);
    } while (text.size() != before);

    // At most 120 characters, and at most kMaxNameBytes bytes: file systems that count
    // bytes (255 at most) must still take the name with " (n)" and an extension added.
    constexpr std::size_t kMaxChars = 120;
    std::size_t end = 0;
    for (std::size_t chars = 0; end < text.size() && chars < kMaxChars; ++chars) {
        const std::size_t length = base::decodeUtf8(text, end).length;
        if (end + length > kMaxNameBytes) break;
        end += length;
    }
    text = text.substr(0, end);
    if (text.empty()) return std::string(fallback);
    // A device name of Windows takes a "_" after its stem ("CON" becomes "CON_").
    if (!isReservedDeviceName(text)) return std::string(text);
    const std::size_t stem = std::min(text.find('.'), text.size());
    return fmt::format("{}_{}", text.substr(0, stem), text.substr(stem));
}

std::string uniqueIn(std::set<std::string>& taken, std::string_view base, std::string_view ext) {
    std::string candidate = fmt::format("{}{}", base, ext);
    // Numbering starts at 2: with "notes.pdf" taken, "Notes" and ".pdf" give "Notes (2).pdf".
    for (int n = 2; taken.contains(base::lowerAscii(candidate)); ++n)
        candidate = fmt::format("{} ({}){}", base, n, ext);
    taken.insert(base::lowerAscii(candidate));
    return candidate;
}

std::string displayName(std::string_view name) {
    if (name.ends_with(pagefile::kExtension)) name.remove_suffix(pagefile::kExtension.size());
    return std::string(name);
}

}  // namespace store
