#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0, code = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, minimum = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, minimum = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, minimum = 0x10000, code = lead & 0x07;
    else
        return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The ASCII characters a string holds unescaped: printable, except " \\ < > &.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = true;
    for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

}  // namespace

void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!needComma_.empty()) {
        if (needComma_.back()) out_ += ',';
        needComma_.back() = true;
    }
}

Writer& Writer::beginObject() {
    beforeValue();
    out_ += '{';
    needComma_.push_back(false);
    return *this;
}

Writer& Writer::endObject() {
    out_ += '}';
    needComma_.pop_back();
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    out_ += '[';
    needComma_.push_back(false);
    return *this;
}

Writer& Writer::endArray() {
    out_ += ']';
    needComma_.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view name) {
    beforeValue();
    writeString(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

Writer& Writer::value(std::string_view text) {
    beforeValue();
    writeString(text);
    return *this;
}

Writer& Writer::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
    return *this;
}

Writer& Writer::value(std::int64_t number) {
    beforeValue();
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, end);
    return *this;
}

Writer& Writer::value(std::uint64_t number) {
    beforeValue();
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, end);
    return *this;
}

Writer& Writer::value(double number) {
    if (!std::isfinite(number)) {
        ok_ = false;
        return null();
    }
    beforeValue();
    if (number == 0) number = 0;  // no "-0"
    char buffer[32];
    // The shortest text that reads back to the same double; whole numbers get no fraction.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, end);
    return *this;
}

Writer& Writer::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

Writer& Writer::raw(std::string_view encoded) {
    beforeValue();
    out_ += encoded;
    return *this;
}

Writer& Writer::field(std::string_view name, const std::vector<std::string>& list) {
    key(name);
    beginArray();
    for (const auto& item : list) value(item);
    return endArray();
}

void Writer::writeString(std::string_view text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
        // A run of characters that stand for themselves goes out in one append.
        std::size_t end = i;
        while (end < text.size() && kPlain[static_cast<unsigned char>(text[end])]) ++end;
        if (end > i) {
            out_.append(text.data() + i, end - i);
            i = end;
            if (i == text.size()) break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '<':
                case '>':
                case '&':
                    appendUnicodeEscape(out_, c);
                    break;
                default:
                    if (c < 0x20)
                        appendUnicodeEscape(out_, c);
                    else
                        out_ += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {  // invalid UTF-8 becomes the replacement character
            out_ += "\\ufffd";
            ++i;
            continue;
        }
        const bool lineSeparator = length == 3 && c == 0xE2 &&
                                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
        if (lineSeparator && options_.escapeLineSeparators) {
            appendUnicodeEscape(out_, 0x2028u | (static_cast<unsigned char>(text[i + 2]) & 1u));
        } else {
            out_.append(text.substr(i, length));
        }
        i += length;
    }
    out_ += '"';
}

std::string errorObject(std::string_view message) {
    Writer w;
    w.beginObject().field("error", message).endObject();
    return std::move(w).str();
}

std::string quote(std::string_view text) {
    Writer w;
    w.value(text);
    return std::move(w).str();
}

}  // namespace json
