// Page files are read here without a zip library: the central directory names the one
// entry, and its data is inflated in one call by libdeflate, which needs the size the
// directory records, and checked against the checksum the directory records. Archives in
// the zip64 form are not page files and are refused.
#include "search/page_text.h"

#include <libdeflate.h>

#include <array>
#include <boost/json.hpp>
#include <cstdint>
#include <memory>

namespace search {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndRecord = 22, kCentralHeader = 46, kLocalHeader = 30;
constexpr std::uint16_t kStored = 0, kDeflated = 8;
// A document larger than this is not a page anyone wrote; refusing it keeps a damaged
// size field from asking for gigabytes.
constexpr std::uint32_t kMaxDocument = 512u << 20;
constexpr std::string_view kEntryName = "strokes.json";

std::uint16_t get16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t get32(std::string_view bytes, std::size_t at) {
    return get16(bytes, at) | static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}

// Where the end record starts: the last signature that leaves room for its comment.
Result<std::size_t> findEndRecord(std::string_view bytes) {
    if (bytes.size() < kEndRecord) return makeError("page file: not a zip archive");
    std::size_t lowest = bytes.size() > kEndRecord + 0xFFFF ? bytes.size() - kEndRecord - 0xFFFF : 0;
    for (std::size_t at = bytes.size() - kEndRecord + 1; at-- > lowest;) {
        if (get32(bytes, at) == kEndSignature && at + kEndRecord + get16(bytes, at + 20) == bytes.size())
            return at;
    }
    return makeError("page file: not a zip archive");
}

struct Entry {
    std::uint16_t method;
    std::uint32_t crc, packed, size, localOffset;
};

Result<Entry> findEntry(std::string_view bytes) {
    Result<std::size_t> end = findEndRecord(bytes);
    if (!end) return std::unexpected(end.error());
    std::size_t at = get32(bytes, *end + 16);
    const std::size_t count = get16(bytes, *end + 10);
    for (std::size_t i = 0; i < count; ++i) {
        if (at + kCentralHeader > *end || get32(bytes, at) != kCentralHeaderSignature)
            return makeError("page file: damaged zip directory");
        const std::size_t nameLength = get16(bytes, at + 28);
        const std::size_t next =
            at + kCentralHeader + nameLength + get16(bytes, at + 30) + get16(bytes, at + 32);
        if (next > *end) return makeError("page file: damaged zip directory");
        if (bytes.substr(at + kCentralHeader, nameLength) == kEntryName)
            return Entry{get16(bytes, at + 10), get32(bytes, at + 16), get32(bytes, at + 20),
                         get32(bytes, at + 24), get32(bytes, at + 42)};
        at = next;
    }
    return makeError("page file: no strokes.json");
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

Result<std::string> inflateEntry(std::string_view packed, std::uint32_t size) {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return makeError("page file: out of memory");
    std::string out(size, '\0');
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor.get(), packed.data(), packed.size(), out.data(),
                                      out.size(), &produced) != LIBDEFLATE_SUCCESS ||
        produced != size)
        return makeError("page file: damaged entry");
    return out;
}

}  // namespace

Result<std::string> pageDocument(std::string_view bytes) {
    Result<Entry> entry = findEntry(bytes);
    if (!entry) return std::unexpected(entry.error());
    if (entry->size > kMaxDocument || entry->packed == 0xFFFFFFFF)
        return makeError("page file: entry too large");
    const std::size_t local = entry->localOffset;
    if (local + kLocalHeader > bytes.size() || get32(bytes, local) != kLocalHeaderSignature)
        return makeError("page file: damaged entry");
    const std::size_t data = local + kLocalHeader + get16(bytes, local + 26) + get16(bytes, local + 28);
    if (data > bytes.size() || bytes.size() - data < entry->packed)
        return makeError("page file: damaged entry");
    std::string_view packed = bytes.substr(data, entry->packed);
    Result<std::string> document;
    if (entry->method == kStored && entry->packed == entry->size) {
        document = std::string(packed);
    } else if (entry->method == kDeflated) {
        document = inflateEntry(packed, entry->size);
    } else {
        return makeError("page file: unknown compression");
    }
    if (document && libdeflate_crc32(0, document->data(), document->size()) != entry->crc)
        return makeError("page file: damaged entry");
    return document;
}

Result<std::vector<TextBox>> textBoxes(std::string_view document) {
    // The document lives only as long as this call: its values come from one block that
    // is let go at once, rather than from an allocation each.
    thread_local std::array<unsigned char, 64 * 1024> buffer;
    boost::json::monotonic_resource memory(buffer.data(), buffer.size());
    boost::system::error_code ec;
    boost::json::value doc = boost::json::parse(document, ec, &memory);
    if (ec || !doc.is_object()) return makeError("page file: damaged document");
    std::vector<TextBox> boxes;
    const boost::json::value* sheets = doc.get_object().if_contains("strokesByPage");
    if (!sheets || !sheets->is_array() || sheets->get_array().empty()) return boxes;
    const boost::json::value& first = sheets->get_array().front();
    if (!first.is_array()) return boxes;
    const boost::json::array& elements = first.get_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const boost::json::object* element = elements[i].if_object();
        if (!element) continue;
        const boost::json::value* text = element->if_contains("text");
        const boost::json::value* shape = element->if_contains("shape");
        if (!text || !text->is_string()) continue;
        if (shape && !(shape->is_null() || (shape->is_string() &&
                                            (shape->get_string().empty() || shape->get_string() == "text"))))
            continue;
        boxes.push_back({static_cast<int>(i), std::string(text->get_string())});
    }
    return boxes;
}

Result<std::vector<TextBox>> pageTextBoxes(std::string_view fileBytes) {
    Result<std::string> document = pageDocument(fileBytes);
    if (!document) return std::unexpected(document.error());
    return textBoxes(*document);
}

}  // namespace search
