#include "onenote/cab.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <optional>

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

// Raw DEFLATE for the MSZIP blocks of one folder. Each block may refer back into the
// folder's last 32 KiB before it. libdeflate reads a block in about 0.6 of zlib's time but
// takes no preset dictionary, so it is handed those 32 KiB as a stored block in front of the
// block's own data, and writes them back over the same bytes of the folder just before the
// block's output. An empty last block closes the stream for writers that end a block with a
// flush rather than a last block. A block it does not read to exactly the announced size goes
// to zlib, whose answer (and message) stands, and so does the rest of the folder.
class Inflater {
  public:
    Inflater() : fast_(libdeflate_alloc_decompressor()) { ready_ = inflateInit2(&z_, -15) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
        if (fast_) libdeflate_free_decompressor(fast_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one block, carrying the folder's last 32 KiB over as the dictionary, and
    // appends exactly want bytes to out.
    Status block(Span data, std::uint16_t want, std::vector<std::uint8_t>& out);

  private:
    bool fast(Span deflated, std::size_t keep, std::size_t start, std::vector<std::uint8_t>& out);
    Status slow(Span deflated, std::size_t keep, std::size_t start, std::vector<std::uint8_t>& out);

    z_stream z_{};
    bool ready_ = false;
    libdeflate_decompressor* fast_;
    std::vector<std::uint8_t> in_;  // the dictionary block, the block's data and the closing block
};

Status Inflater::block(Span data, std::uint16_t want, std::vector<std::uint8_t>& out) {
    if (data.size() < 2 || data[0] != 'C' || data[1] != 'K')
        return makeError("onenote: bad compressed block in package");
    const std::size_t keep = std::min(out.size(), deflateWindow), start = out.size();
    out.resize(start + want);
    if (fast(data.subspan(2), keep, start, out)) return {};
    if (fast_) libdeflate_free_decompressor(fast_), fast_ = nullptr;
    auto ok = slow(data.subspan(2), keep, start, out);
    if (!ok) out.resize(start);
    return ok;
}

bool Inflater::fast(Span deflated, std::size_t keep, std::size_t start, std::vector<std::uint8_t>& out) {
    if (!fast_) return false;
    // A stored block that is not the last: its header byte, its length and the length's
    // complement, then the dictionary bytes.
    const auto len = static_cast<std::uint16_t>(keep), nlen = static_cast<std::uint16_t>(~len);
    in_.assign({0x00, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)});
    const auto* history = out.data() + start - keep;
    in_.insert(in_.end(), history, history + keep);
    in_.insert(in_.end(), deflated.begin(), deflated.end());
    // The closing block: last, stored, empty. Read only when the block's own data end
    // without a last block.
    in_.insert(in_.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    return libdeflate_deflate_decompress(fast_, in_.data(), in_.size(), out.data() + start - keep,
                                         keep + (out.size() - start), nullptr) == LIBDEFLATE_SUCCESS;
}

Status Inflater::slow(Span deflated, std::size_t keep, std::size_t start, std::vector<std::uint8_t>& out) {
    if (!ready_ || inflateReset(&z_) != Z_OK)
        return makeError("onenote: could not decompress package: out of memory");
    int rc = Z_OK;
    if (keep > 0) rc = inflateSetDictionary(&z_, out.data() + start - keep, static_cast<uInt>(keep));
    z_.next_in = const_cast<Bytef*>(deflated.data());
    z_.avail_in = static_cast<uInt>(deflated.size());
    z_.next_out = out.data() + start;
    z_.avail_out = static_cast<uInt>(out.size() - start);
    while (rc == Z_OK && z_.avail_out > 0) rc = inflate(&z_, Z_NO_FLUSH);
    if (z_.avail_out == 0) return {};
    std::string why = z_.msg                                    ? z_.msg
                      : rc == Z_BUF_ERROR || rc == Z_STREAM_END ? "unexpected end of data"
                                                                : zError(rc);
    return makeError("onenote: could not decompress package: " + why);
}

// A folder unpacked as its files are asked for: its blocks are inflated in order, and only
// the bytes not yet handed out and the last 32 KiB (the next block's dictionary) are kept.
struct FolderStream {
    bool started = false;
    bool whole = false;  // files out of order or overlapping: unpacked at once and shared
    std::size_t at = 0;  // the next block's header in the package
    std::uint16_t blocksRead = 0;
    std::unique_ptr<Inflater> z;
    std::vector<std::uint8_t> out;  // unpacked bytes from outStart on
    std::uint64_t outStart = 0;
    std::uint64_t producible = 0;  // the most the folder's blocks can unpack to
};

// The buffers of the files handed out, taken back when the last holder of a file lets it
// go, so that the next file is unpacked into memory already in use: a fresh buffer costs a
// page fault for each 4 KiB on its first touch, which can take longer than unpacking into it.
// It keeps no more buffers than were held at once, at most kKept.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
  public:
    std::shared_ptr<std::vector<std::uint8_t>> take(std::size_t size) {
        std::unique_ptr<std::vector<std::uint8_t>> buffer;
        {
            const std::lock_guard lock(mutex_);
            // The largest, so that the buffers grow to the largest file and then stay.
            auto largest = std::max_element(free_.begin(), free_.end(), [](const auto& a, const auto& b) {
                return a->capacity() < b->capacity();
            });
            if (largest != free_.end()) {
                buffer = std::move(*largest);
                free_.erase(largest);
            }
        }
        if (!buffer) buffer = std::make_unique<std::vector<std::uint8_t>>();
        buffer->clear();
        buffer->reserve(size);
        return {buffer.release(), [pool = weak_from_this()](std::vector<std::uint8_t>* given) {
                    std::unique_ptr<std::vector<std::uint8_t>> back(given);
                    if (auto alive = pool.lock()) alive->giveBack(std::move(back));
                }};
    }

  private:
    static constexpr std::size_t kKept = 4;

    void giveBack(std::unique_ptr<std::vector<std::uint8_t>> buffer) {
        const std::lock_guard lock(mutex_);
        if (free_.size() < kKept) free_.push_back(std::move(buffer));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> free_;
};

class CabReader {
  public:
    CabReader(Span data, const UnpackLimit& limit)
        : data_(data), limit_(limit), bound_(limit.forSize(data.size())) {}

    Result<std::vector<CabFile>> read();

    // One listed file at a time: open reads the header, next hands out the files in the
    // order the cabinet lists them.
    Status open();
    std::vector<std::string> names() const;
    Result<std::optional<CabFile>> next();

  private:
    Status readHeader();
    Status unpack(CabFolder& f);
    // Checks what the folder's blocks announce against the limit; the bytes to reserve.
    Result<std::uint64_t> announce(const CabFolder& f);
    // Unpacks the block at r's position onto out.
    Status unpackBlock(Reader& r, std::uint16_t method, Inflater& z, std::vector<std::uint8_t>& out);
    // Whether the folder's files, in the order listed, follow each other without overlap.
    bool listedInOrder(std::uint16_t folder) const;
    Result<CabFile> stream(const CabEntry& e, CabFolder& f, FolderStream& s);

    Span data_;
    const UnpackLimit& limit_;
    std::uint64_t bound_;  // the unpacked bytes allowed for this package
    std::uint32_t coffFiles_ = 0;
    std::uint16_t cFolders_ = 0, cFiles_ = 0;
    std::uint8_t cbCFFolder_ = 0, cbCFData_ = 0;
    std::vector<CabFolder> folders_;
    std::vector<CabEntry> entries_;
    std::uint64_t total_ = 0;  // unpacked bytes announced so far, over all folders
    std::vector<FolderStream> streams_;
    std::size_t nextEntry_ = 0;
    std::shared_ptr<BufferPool> buffers_ = std::make_shared<BufferPool>();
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

Result<std::uint64_t> CabReader::announce(const CabFolder& f) {
    // The block headers give the folder's unpacked size: a bomb is refused before anything
    // is unpacked. Room is reserved only for what the blocks can produce (a stored block its
    // own bytes, an MSZIP block at most what DEFLATE expands them to), so that headers that
    // lie reserve no more.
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
    return scan.ok() ? std::min(unpacked, producible) : 0;
}

Status CabReader::unpackBlock(Reader& r, std::uint16_t method, Inflater& z, std::vector<std::uint8_t>& out) {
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
        return {};
    }
    if (method == 1) return z.block(block, cbUncomp, out);
    return makeError("onenote: this package uses a compression Skeinfold can't read (LZX/Quantum)");
}

Status CabReader::unpack(CabFolder& f) {
    f.out = std::make_shared<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t>& out = *f.out;
    // The bytes grow in place, with no reallocation and copy as they arrive.
    auto room = TRY(announce(f));
    out.reserve(static_cast<std::size_t>(room));
    Reader r(data_);
    r.seek(f.start);
    std::uint16_t method = f.compress & 0x0F;
    Inflater z;
    for (std::uint16_t i = 0; i < f.nData; ++i) TRY(unpackBlock(r, method, z, out));
    return {};
}

Result<std::vector<CabFile>> CabReader::read() {
    if (data_.size() < 4 || !std::equal(data_.begin(), data_.begin() + 4, "MSCF"))
        return makeError("onenote: not a OneNote package (.onepkg)");
    TRY(readHeader());
    std::vector<CabFile> files;
    for (const CabEntry& e : entries_) {
        if (e.folder >= folders_.size()) continue;  // continued from or in another cabinet
        CabFolder& f = folders_[e.folder];
        if (!f.done) {
            f.done = true;
            TRY(unpack(f));
        }
        if (f.out->size() < std::uint64_t{e.off} + e.size)
            return makeError("onenote: package file is cut short");
        files.push_back({e.name, Span(*f.out).subspan(e.off, e.size), f.out});
    }
    return files;
}

Status CabReader::open() {
    if (data_.size() < 4 || !std::equal(data_.begin(), data_.begin() + 4, "MSCF"))
        return makeError("onenote: not a OneNote package (.onepkg)");
    TRY(readHeader());
    streams_.resize(folders_.size());
    return {};
}

std::vector<std::string> CabReader::names() const {
    std::vector<std::string> names;
    for (const CabEntry& e : entries_)
        if (e.folder < folders_.size()) names.push_back(e.name);
    return names;
}

bool CabReader::listedInOrder(std::uint16_t folder) const {
    std::uint64_t end = 0;
    for (const CabEntry& e : entries_) {
        if (e.folder != folder) continue;
        if (e.off < end) return false;
        end = std::uint64_t{e.off} + e.size;
    }
    return true;
}

Result<std::optional<CabFile>> CabReader::next() {
    while (nextEntry_ < entries_.size()) {
        const CabEntry& e = entries_[nextEntry_++];
        if (e.folder >= folders_.size()) continue;  // continued from or in another cabinet
        CabFolder& f = folders_[e.folder];
        FolderStream& s = streams_[e.folder];
        if (!s.started) {
            s.started = true;
            s.whole = !listedInOrder(e.folder);
            if (s.whole) {
                f.done = true;
                TRY(unpack(f));
            } else {
                auto room = TRY(announce(f));
                s.producible = room;
                s.at = f.start;
                s.z = std::make_unique<Inflater>();
            }
        }
        if (s.whole) {
            if (f.out->size() < std::uint64_t{e.off} + e.size)
                return makeError("onenote: package file is cut short");
            return CabFile{e.name, Span(*f.out).subspan(e.off, e.size), f.out};
        }
        return TRY(stream(e, f, s));
    }
    return std::nullopt;
}

Result<CabFile> CabReader::stream(const CabEntry& e, CabFolder& f, FolderStream& s) {
    // Room for what the folder can still give, not for what the entry claims: a crafted
    // entry may claim gigabytes of a folder that holds a few bytes.
    auto bytes = buffers_->take(static_cast<std::size_t>(
        std::min<std::uint64_t>(e.size, s.producible - std::min(s.producible, std::uint64_t{e.off}))));
    const std::uint64_t end = std::uint64_t{e.off} + e.size;
    std::uint64_t copied = e.off;  // the file's bytes before this are in `bytes`
    for (;;) {
        const std::uint64_t produced = s.outStart + s.out.size();
        if (produced > copied) {
            const std::uint64_t upTo = std::min(produced, end);
            bytes->insert(bytes->end(), s.out.begin() + static_cast<std::ptrdiff_t>(copied - s.outStart),
                          s.out.begin() + static_cast<std::ptrdiff_t>(upTo - s.outStart));
            copied = upTo;
        }
        // Bytes below the file's rest are no longer wanted once they are not needed as dictionary.
        const std::uint64_t keepFrom =
            std::min(copied, produced > deflateWindow ? produced - deflateWindow : 0);
        if (keepFrom > s.outStart + 2 * deflateWindow) {
            s.out.erase(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(keepFrom - s.outStart));
            s.outStart = keepFrom;
        }
        if (produced >= end) break;
        if (s.blocksRead == f.nData) return makeError("onenote: package file is cut short");
        Reader r(data_);
        r.seek(s.at);
        TRY(unpackBlock(r, f.compress & 0x0F, *s.z, s.out));
        s.at = r.pos();
        ++s.blocksRead;
    }
    return CabFile{e.name, Span(*bytes), std::move(bytes)};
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

struct CabStream::State {
    State(Span data, const UnpackLimit& limit) : limit(limit), reader(data, this->limit) {}
    UnpackLimit limit;
    CabReader reader;
};

CabStream::CabStream(Span data, const UnpackLimit& limit) : state_(std::make_unique<State>(data, limit)) {}

CabStream::~CabStream() = default;

Status CabStream::open() {
    return state_->reader.open();
}

std::vector<std::string> CabStream::names() const {
    return state_->reader.names();
}

Result<std::optional<CabFile>> CabStream::next() {
    return state_->reader.next();
}

}  // namespace onenote
