/*
 * Implements the multi-byte decoders of the Reader cursor, the text forms of identifiers and
 * strings, and the hashes for identifier keys. The decoders build on the fixed-width reads of the
 * header: on truncated data failAtEnd records the first error and moves to the end, so later reads
 * give zeros and array loops stop. compactU64 and fssExGuid choose a field's width from the low
 * bits of its first byte.
 */
#include "onenote/reader.h"

#include <cstdio>

#include "base/text.h"

namespace onenote {

namespace {

// Scans 1 to maxDigits hex digits at text[pos]; false when there is none.
bool scanHex(std::string_view text, std::size_t& pos, int maxDigits, std::uint32_t& out) {
    out = 0;
    int digits = 0;
    while (digits < maxDigits && pos < text.size() && base::hexValue(text[pos]) >= 0) {
        out = out * 16 + static_cast<std::uint32_t>(base::hexValue(text[pos]));
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool scanDash(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    return true;
}

// Surrogates are not checked here, so utf16String replaces them first. The lead byte carries the
// length: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t mix(std::size_t h, std::uint64_t v) {
    // FNV-1a over the 8 bytes of v.
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 1099511628211ULL;
    }
    return h;
}

constexpr std::size_t hashSeed = 14695981039346656037ULL;

// For the built-in constants: a literal that does not parse ends the program at the first call of
// known().
Guid mustParse(std::string_view text) {
    auto g = parseGuid(text);
    if (!g) {
        std::fprintf(stderr, "%s\n", g.error().message.c_str());
        std::abort();
    }
    return *g;
}

}  // namespace

bool Guid::isNil() const {
    for (auto x : b)
        if (x != 0) return false;
    return true;
}

std::string Guid::toString() const {
    char buf[40];
    // The first three groups are stored little-endian, so bytes 3F DD 9A 10 print as 109ADD3F; the
    // last eight bytes print in file order. b[3] is widened to unsigned first because shifting it
    // as an int could reach the sign bit.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24, b[4] | b[5] << 8,
                  b[6] | b[7] << 8, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

std::string ExGuid::toString() const {
    return guid.toString() + "," + std::to_string(n);
}

Result<Guid> parseGuid(std::string_view text) {
    if (!text.empty() && text.front() == '{') text.remove_prefix(1);
    if (!text.empty() && text.back() == '}') text.remove_suffix(1);
    Guid g;
    std::size_t pos = 0;
    std::uint32_t v = 0;
    bool ok = scanHex(text, pos, 8, v) && scanDash(text, pos);
    for (int i = 0; i < 4; ++i) g.b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    for (int group = 0; ok && group < 2; ++group) {
        ok = scanHex(text, pos, 4, v) && scanDash(text, pos);
        g.b[4 + 2 * group] = static_cast<std::uint8_t>(v);
        g.b[5 + 2 * group] = static_cast<std::uint8_t>(v >> 8);
    }
    for (int i = 0; ok && i < 8; ++i) {
        if (i == 2) ok = scanDash(text, pos);
        ok = ok && scanHex(text, pos, 2, v);
        g.b[8 + i] = static_cast<std::uint8_t>(v);
    }
    if (!ok) return makeError("onenote: bad guid " + quoted(text));
    return g;
}

std::string utf16String(Span bytes) {
    std::string out;
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> std::uint32_t { return bytes[2 * i] | bytes[2 * i + 1] << 8; };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unit(i);
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the
            // low half.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Taken as unsigned so UTF-8 bytes from 0x80 up do not look like control characters; they pass
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

const WellKnown& known() {
    // The entries fill WellKnown's fields in declaration order, so the two lists must change
    // together.
    static const WellKnown table{
        mustParse("{109ADD3F-911B-49F5-A5D0-1791EDC8AED8}"),
        mustParse("{638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}"),
        mustParse("{BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC}"),
        mustParse("{1F937CB4-B26F-445F-B9F8-17E20160E461}"),
        ExGuid{mustParse("{84DEFAB9-AAA3-4A0D-A3A8-520C77AC7073}"), 2},
        mustParse("{4A3717F8-1C14-49E7-9526-81D942DE1741}"),
        mustParse("{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}"),
        mustParse("{43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}"),
        mustParse("{598A6A8F-52C0-4BA0-93AF-AF357411A561}"),
        mustParse("{B53F9F75-04E0-4498-A7EE-C30DBB5A9011}"),
    };
    return table;
}

void Reader::fail(std::string_view msg) {
    if (err_.empty()) err_ = msg;
}

void Reader::failAtEnd() {
    if (ok()) fail(errEndOfData);
    // Moves even when an earlier error stands, so remaining() is 0 for whoever tests it next.
    pos_ = data_.size();
}

ExGuid Reader::exguid() {
    ExGuid e;
    e.guid = guid();
    e.n = u32();
    return e;
}

// The first byte's lowest set bit gives a total width of 1 to 7 bytes, and the bits up to and
// including it are shifted out: 22 01 has width 2, so 0x0122 >> 2 gives 72. A first byte of 0 is
// the value 0, and 0x80 announces eight full bytes.
std::uint64_t Reader::compactU64() {
    std::uint8_t first = u8();
    if (!ok() || first == 0) return 0;
    if (first == 0x80) return u64();
    int width = 1;
    while (!(first & (1 << (width - 1)))) ++width;  // the lowest set bit gives the width
    std::uint64_t v = first;
    for (int i = 1; i < width; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return ok() ? v >> width : 0;
}

// The low bits of the first byte say how n is stored: 5, 10 or 17 bits shared with that byte, or
// 32 bits after it; the GUID follows. For example 60 05 matches the second form, so n is 5 << 2 |
// 1 = 21. A zero byte alone is the nil identifier.
ExGuid Reader::fssExGuid() {
    std::uint8_t first = u8();
    ExGuid e;
    if (!ok() || first == 0) return e;
    if ((first & 0x07) == 0x04) {
        e.n = first >> 3;
    } else if ((first & 0x3F) == 0x20) {
        e.n = static_cast<std::uint32_t>(u8()) << 2 | first >> 6;
    } else if ((first & 0x7F) == 0x40) {
        e.n = static_cast<std::uint32_t>(u16()) << 1 | first >> 7;
    } else if (first == 0x80) {
        e.n = u32();
    } else {
        fail(errMalformedOneDrive);
        return e;
    }
    e.guid = guid();
    // A truncated GUID returns nil instead of an identifier with n alone set.
    return ok() ? e : ExGuid{};
}

std::uint64_t Reader::arrayCount() {
    std::uint64_t count = compactU64();
    // Each element takes at least one byte, so a larger count cannot be met; the check also bounds
    // the callers' reserve.
    if (ok() && count > remaining()) {
        fail(errEndOfData);
        pos_ = data_.size();
        return 0;
    }
    return count;
}

std::vector<ExGuid> Reader::fssExGuids() {
    std::vector<ExGuid> out;
    std::uint64_t count = arrayCount();
    out.reserve(count);
    for (std::uint64_t i = 0; i < count && ok(); ++i) out.push_back(fssExGuid());
    return out;
}

CellID Reader::cellID() {
    CellID c;
    c.a = fssExGuid();
    c.b = fssExGuid();
    return c;
}

std::vector<CellID> Reader::cellIDs() {
    std::vector<CellID> out;
    std::uint64_t count = arrayCount();
    out.reserve(count);
    for (std::uint64_t i = 0; i < count && ok(); ++i) out.push_back(cellID());
    return out;
}

Serial Reader::serial() {
    Serial s;
    // A zero byte is the whole of a null serial; after a failed read u8 gives zero too.
    if (u8() == 0) return s;
    s.g = guid();
    s.n = u64();
    return s;
}

std::size_t IdHash::operator()(const Guid& g) const {
    std::size_t h = hashSeed;
    for (auto x : g.b) {
        h ^= x;
        h *= 1099511628211ULL;
    }
    return h;
}

std::size_t IdHash::operator()(const ExGuid& e) const {
    return mix((*this)(e.guid), e.n);
}

std::size_t IdHash::operator()(const CompactID& c) const {
    // Index and n fill separate bits, so index 3 with n 5 feeds in 0x305 and distinct IDs feed
    // distinct numbers.
    return mix(hashSeed, static_cast<std::uint64_t>(c.guidIndex) << 8 | c.n);
}

std::size_t IdHash::operator()(const CellID& c) const {
    return mix((*this)(c.a), (*this)(c.b));
}

}  // namespace onenote
