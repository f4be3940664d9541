#include "onenote/cab.h"

#include <zlib.h>

#include <algorithm>

namespace onenote {

namespace {

constexpr std::uint16_t prevCabinet = 0x0001;
constexpr std::uint16_t nextCabinet = 0x0002;
constexpr std::uint16_t reservePresent = 0x0004;
constexpr std::uint16_t nameIsUtf8 = 0x80;
constexpr std::size_t deflateWindow = 32768;
constexpr std::uint64_t maxInflation = 1032;  // the most DEFLATE expands its input

struct CabFolder {
    std::uint32_t start = 0;
    std::uint16_t nData = 0;
    std::uint16_t compress = 0;
    std::shared_ptr<std::vector<std::uint8_t>> out;
    bool done = false;
};

struct CabEntry {
    std::uint32_t size = 0;
    std::uint32_t off = 0;
    std::uint16_t folder = 0;
    std::string name;
};

// A zero-terminated string; fails at the end of the data when the zero is missing.
std::string cString(Reader& r) {
    std::string s;
    for (std::uint8_t c = r.u8(); c != 0 && r.ok(); c = r.u8()) s += static_cast<char>(c);
    return s;
}

// Latin-1 to UTF-8 unless the name is flagged as UTF-8; backslashes become "/".
std::string fileName(const std::string& raw, bool utf8) {
    std::string out;
    for (char ch : raw) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += '/';
        } else if (utf8 || c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Raw DEFLATE for the MSZIP blocks of one folder: one stream, reset for every block.
class Inflater {
  public:
    Inflater() { ready_ = inflateInit2(&z_, -15) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one block, carrying the folder's last 32 KiB over as the dictionary, and
    // appends exactly want bytes to out.
    Status block(Span data, std::uint16_t want, std::vector<std::uint8_t>& out);

  private:
    z_stream z_{};
    bool ready_ = false;
};

Status Inflater::block(Span data, std::uint16_t want, std::vector<std::uint8_t>& out) {
    if (data.size() < 2 || data[0] != 'C' || data[1] != 'K')
        return makeError("onenote: bad compressed block in package");
    if (!ready_ || inflateReset(&z_) != Z_OK)
        return makeError("onenote: could not decompress package: out of memory");
    std::size_t keep = std::min(out.size(), deflateWindow);
    int rc = Z_OK;
    if (keep > 0) rc = inflateSetDictionary(&z_, out.data() + out.size() - keep, static_cast<uInt>(keep));
    std::size_t start = out.size();
    out.resize(start + want);
    z_.next_in = const_cast<Bytef*>(data.data() + 2);
    z_.avail_in = static_cast<uInt>(data.size() - 2);
    z_.next_out = out.data() + start;
    z_.avail_out = want;
    while (rc == Z_OK && z_.avail_out > 0) rc = inflate(&z_, Z_NO_FLUSH);
    if (z_.avail_out == 0) return {};
    std::string why = z_.msg                                    ? z_.msg
                      : rc == Z_BUF_ERROR || rc == Z_STREAM_END ? "unexpected end of data"
                                                                : zError(rc);
    out.resize(start);
    return makeError("onenote: could not decompress package: " + why);
}

class CabReader {
  public:
    CabReader(Span data, const UnpackLimit& limit)
        : data_(data), limit_(limit), bound_(limit.forSize(data.size())) {}

    Result<std::vector<CabFile>> read();

  private:
    Status readHeader();
    Status unpack(CabFolder& f);

    Span data_;
    const UnpackLimit& limit_;
    std::uint64_t bound_;  // the unpacked bytes allowed for this package
    std::uint32_t coffFiles_ = 0;
    std::uint16_t cFolders_ = 0, cFiles_ = 0;
    std::uint8_t cbCFFolder_ = 0, cbCFData_ = 0;
    std::vector<CabFolder> folders_;
    std::vector<CabEntry> entries_;
    std::uint64_t total_ = 0;  // unpacked bytes announced so far, over all folders
};

Status CabReader::readHeader() {
    Reader r(data_);
    r.bytes(4);  // "MSCF"
    r.u32();
    r.u32();  // cbCabinet
    r.u32();
    coffFiles_ = r.u32();
    r.u32();
    r.u8();
    r.u8();  // version
    cFolders_ = r.u16();
    cFiles_ = r.u16();
    std::uint16_t flags = r.u16();
    r.u16();  // setID
    r.u16();  // iCabinet
    if (flags & reservePresent) {
        std::uint16_t cbCFHeader = r.u16();
        cbCFFolder_ = r.u8();
        cbCFData_ = r.u8();
        r.bytes(cbCFHeader);
    }
    if (flags & prevCabinet) cString(r), cString(r);
    if (flags & nextCabinet) cString(r), cString(r);
    if (r.ok() && flags & (prevCabinet | nextCabinet))
        return makeError("onenote: notebook packages split over several files are not supported");
    for (std::uint16_t i = 0; i < cFolders_ && r.ok(); ++i) {
        CabFolder f;
        f.start = r.u32();
        f.nData = r.u16();
        f.compress = r.u16();
        r.bytes(cbCFFolder_);
        folders_.push_back(std::move(f));
    }
    if (!r.ok()) return makeError(std::string(errEndOfData));

    r.seek(coffFiles_);
    for (std::uint16_t i = 0; i < cFiles_ && r.ok(); ++i) {
        CabEntry e;
        e.size = r.u32();
        e.off = r.u32();
        e.folder = r.u16();
        r.u16();  // date
        r.u16();  // time
        std::uint16_t attribs = r.u16();
        e.name = fileName(cString(r), attribs & nameIsUtf8);
        entries_.push_back(std::move(e));
    }
    if (!r.ok()) return makeError(std::string(errEndOfData));
    return {};
}

Status CabReader::unpack(CabFolder& f) {
    f.out = std::make_shared<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t>& out = *f.out;
    // The block headers give the folder's unpacked size: a bomb is refused before anything
    // is unpacked, and the bytes grow in place, with no reallocation and copy as they arrive.
    // Room is reserved only for what the blocks can produce (a stored block its own bytes, an
    // MSZIP block at most what DEFLATE expands them to), so that headers that lie reserve no more.
    std::uint64_t unpacked = 0, producible = 0;
    Reader scan(data_);
    scan.seek(f.start);
    for (std::uint16_t i = 0; i < f.nData && scan.ok(); ++i) {
        scan.u32();  // checksum
        std::uint16_t cbData = scan.u16();
        std::uint16_t cbUncomp = scan.u16();
        unpacked += cbUncomp;
        producible +=
            (f.compress & 0x0F) == 0 ? cbData : std::min<std::uint64_t>(cbUncomp, maxInflation * cbData);
        scan.bytes(std::size_t{cbCFData_} + cbData);
    }
    if (total_ + unpacked > bound_) return std::unexpected(limit_.refusal(total_ + unpacked, "package"));
    if (scan.ok()) out.reserve(static_cast<std::size_t>(std::min(unpacked, producible)));
    Reader r(data_);
    r.seek(f.start);
    std::uint16_t method = f.compress & 0x0F;
    Inflater z;
    for (std::uint16_t i = 0; i < f.nData; ++i) {
        r.u32();  // checksum
        std::uint16_t cbData = r.u16();
        std::uint16_t cbUncomp = r.u16();
        r.bytes(cbCFData_);
        Span block = r.bytes(cbData);
        if (!r.ok()) return makeError(std::string(errEndOfData));
        total_ += cbUncomp;
        if (total_ > bound_) return std::unexpected(limit_.refusal(total_, "package"));
        if (method == 0) {
            out.insert(out.end(), block.begin(), block.end());
        } else if (method == 1) {
            if (auto ok = z.block(block, cbUncomp, out); !ok) return ok;
        } else {
            return makeError("onenote: this package uses a compression Skeinfold can't read (LZX/Quantum)");
        }
    }
    return {};
}

Result<std::vector<CabFile>> CabReader::read() {
    if (data_.size() < 4 || !std::equal(data_.begin(), data_.begin() + 4, "MSCF"))
        return makeError("onenote: not a OneNote package (.onepkg)");
    if (auto ok = readHeader(); !ok) return std::unexpected(ok.error());
    std::vector<CabFile> files;
    for (const CabEntry& e : entries_) {
        if (e.folder >= folders_.size()) continue;  // continued from or in another cabinet
        CabFolder& f = folders_[e.folder];
        if (!f.done) {
            f.done = true;
            if (auto ok = unpack(f); !ok) return std::unexpected(ok.error());
        }
        if (f.out->size() < std::uint64_t{e.off} + e.size)
            return makeError("onenote: package file is cut short");
        files.push_back({e.name, Span(*f.out).subspan(e.off, e.size), f.out});
    }
    return files;
}

}  // namespace

std::uint64_t UnpackLimit::forSize(std::uint64_t packed) const {
    const std::uint64_t byRatio =
        packed > ceiling / std::max<std::uint64_t>(ratio, 1) ? ceiling : packed * ratio;
    return std::min(ceiling, std::max(floor, byRatio));
}

Error UnpackLimit::refusal(std::uint64_t announced, std::string_view what) const {
    if (announced > ceiling) return Error{"onenote: " + std::string(what) + " is too large"};
    return Error{"onenote: " + std::string(what) + " unpacks to far more data than a notebook holds"};
}

Result<std::vector<CabFile>> ReadCab(Span data, const UnpackLimit& limit) {
    return CabReader(data, limit).read();
}

}  // namespace onenote
