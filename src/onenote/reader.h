// The byte cursor every OneNote parser reads through, the identifier types it yields,
// and the GUIDs the reader recognises. All numbers in the formats are little-endian.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace onenote {

// A run of bytes inside the caller's input; never owns or copies them.
using Span = std::span<const std::uint8_t>;

inline constexpr std::string_view errEndOfData = "onenote: unexpected end of data";
inline constexpr std::string_view errMalformedOneDrive = "onenote: malformed OneDrive file";

// A Windows GUID, its 16 bytes kept in file order.
struct Guid {
    std::array<std::uint8_t, 16> b{};

    bool isNil() const;
    // Registry form, upper case, in braces.
    std::string toString() const;
    // Byte by byte, as two big-endian words: the identifiers are compared often.
    bool operator==(const Guid& o) const { return std::memcmp(b.data(), o.b.data(), b.size()) == 0; }
    std::strong_ordering operator<=>(const Guid& o) const {
        if (auto c = word(0) <=> o.word(0); c != 0) return c;
        return word(8) <=> o.word(8);
    }

  private:
    std::uint64_t word(std::size_t at) const {
        std::uint64_t w;
        std::memcpy(&w, b.data() + at, sizeof w);
        return std::endian::native == std::endian::little ? std::byteswap(w) : w;
    }
};

struct ExGuid {
    Guid guid;
    std::uint32_t n = 0;

    bool isNil() const { return guid.isNil() && n == 0; }
    std::string toString() const;
    auto operator<=>(const ExGuid&) const = default;
};

struct CompactID {
    std::uint8_t n = 0;
    std::uint32_t guidIndex = 0;  // 24 bits

    static CompactID fromWord(std::uint32_t word) {
        return {static_cast<std::uint8_t>(word & 0xFF), word >> 8};
    }
    auto operator<=>(const CompactID&) const = default;
};

struct CellID {
    ExGuid a;
    ExGuid b;
    auto operator<=>(const CellID&) const = default;
};

// An FSSHTTPB serial number; all zero when null.
struct Serial {
    Guid g;
    std::uint64_t n = 0;
    auto operator<=>(const Serial&) const = default;
};

Result<Guid> parseGuid(std::string_view text);
// UTF-16LE to UTF-8, up to the first zero unit; unpaired surrogates become U+FFFD.
std::string utf16String(Span bytes);

// The GUIDs with a fixed meaning in the formats, parsed once on first use.
struct WellKnown {
    Guid desktopFormat;    // guidFileFormat of a revision-store file
    Guid fsshttpbFormat;   // guidFileFormat of an FSSHTTPB-packaged file
    Guid fileDataHeader;   // header of a file data store object
    Guid sectionSchema;    // storage manifest schema of a section
    ExGuid dataRoot;       // storage manifest root of the root object space
    Guid revisionRoot;     // GUID part of FSSHTTPB revision manifest roots
    Guid sectionFileType;  // .one
    Guid tocFileType;      // .onetoc2
    Guid inkX;             // X channel of an ink stroke
    Guid inkY;             // Y channel of an ink stroke
};
const WellKnown& known();

// The cursor with a sticky first error: once a read fails, every later read yields zero
// and the first error stays, so a parser may test for failure once after a run of reads.
class Reader {
  public:
    Reader() = default;
    explicit Reader(Span data) : data_(data) {}

    bool ok() const { return err_.empty(); }
    const std::string& error() const { return err_; }
    // Records msg unless an error is already recorded.
    void fail(std::string_view msg);

    std::size_t pos() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    Span data() const { return data_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(fixed(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::uint64_t u64() { return fixed(8); }
    // n raw bytes, shared with the input.
    Span bytes(std::size_t n) {
        if (!take(n)) return {};
        Span out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    Guid guid() {
        Guid g;
        if (!take(16)) return g;
        std::memcpy(g.b.data(), data_.data() + pos_, 16);
        pos_ += 16;
        return g;
    }
    ExGuid exguid();

    std::uint64_t compactU64();
    ExGuid fssExGuid();
    std::vector<ExGuid> fssExGuids();
    CellID cellID();
    std::vector<CellID> cellIDs();
    Serial serial();

  private:
    // Takes n bytes, or fails and moves to the end; false when nothing was taken.
    bool take(std::size_t n) {
        if (ok() && remaining() >= n) return true;
        failAtEnd();
        return false;
    }
    void failAtEnd();
    std::uint64_t fixed(std::size_t n) {
        if (!take(n)) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }
    // Reads an array count and checks it against the bytes left.
    std::uint64_t arrayCount();

    Span data_;
    std::size_t pos_ = 0;
    std::string err_;
};

// Go-style %q: the text in double quotes with backslash escapes.
std::string quoted(std::string_view text);

struct IdHash {
    std::size_t operator()(const Guid& g) const;
    std::size_t operator()(const ExGuid& e) const;
    std::size_t operator()(const CompactID& c) const;
    std::size_t operator()(const CellID& c) const;
};

}  // namespace onenote
