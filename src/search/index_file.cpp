#include "search/index_file.h"

#include "base/little_endian.h"
#include "zip/format.h"

namespace search {
namespace {

// The first line of every index file; a new layout gets a new number.
constexpr std::string_view kMagic = "Skeinfold search index 1\n";
// A record holds four names and two counts at least.
constexpr std::size_t kLeastRecord = 24;

void putString(std::string& out, std::string_view text) {
    base::put32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

void putInt(std::string& out, int value) {
    base::put32(out, static_cast<std::uint32_t>(value));
}

// Reads the body of an index file front to back; every read checks that its bytes are there.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    Result<std::uint32_t> u32() {
        if (bytes_.size() - at_ < 4) return makeError("the search index is cut short");
        std::uint32_t value = base::get32(bytes_, at_);
        at_ += 4;
        return value;
    }
    Result<int> integer() { return static_cast<int>(TRY(u32())); }
    Result<std::string_view> piece() {
        const std::uint32_t size = TRY(u32());
        if (bytes_.size() - at_ < size) return makeError("the search index is cut short");
        std::string_view bytes = bytes_.substr(at_, size);
        at_ += size;
        return bytes;
    }
    Result<std::string> string() { return std::string(TRY(piece())); }
    // A count of items that each take at least `least` bytes: more than the bytes left
    // could hold is a damaged file (and must not make a huge allocation).
    Result<std::uint32_t> count(std::size_t least) {
        const std::uint32_t n = TRY(u32());
        if (n > (bytes_.size() - at_) / least) return makeError("the search index is damaged");
        return n;
    }
    bool done() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

Result<SavedPage> decodePage(std::string_view record) {
    Reader in(record);
    SavedPage page;
    page.notebook = TRY(in.string());
    page.section = TRY(in.string());
    page.file = TRY(in.string());
    page.version = TRY(in.string());
    const std::uint32_t texts = TRY(in.count(8));
    page.texts.reserve(texts);
    for (std::uint32_t i = 0; i < texts; ++i) {
        const int element = TRY(in.integer());
        page.texts.push_back({element, TRY(in.string())});
    }
    const std::uint32_t todos = TRY(in.count(12));
    page.todos.reserve(todos);
    for (std::uint32_t i = 0; i < todos; ++i) {
        const int sheet = TRY(in.integer());
        const int element = TRY(in.integer());
        page.todos.push_back({sheet, element, TRY(in.string())});
    }
    if (!in.done()) return makeError("the search index is damaged");
    return page;
}

IndexEncoder::IndexEncoder(std::string_view root) : out_(kMagic) {
    putString(out_, root);
    countAt_ = out_.size();
    base::put32(out_, 0);
}

void IndexEncoder::page(std::string_view notebook, std::string_view section, std::string_view file,
                        std::string_view version, const std::vector<IndexedText>& texts,
                        const std::vector<Todo>& todos) {
    const std::size_t lengthAt = out_.size();
    base::put32(out_, 0);
    for (std::string_view name : {notebook, section, file, version}) putString(out_, name);
    base::put32(out_, static_cast<std::uint32_t>(texts.size()));
    for (const IndexedText& text : texts) {
        putInt(out_, text.element);
        putString(out_, text.text);
    }
    base::put32(out_, static_cast<std::uint32_t>(todos.size()));
    for (const Todo& todo : todos) {
        putInt(out_, todo.sheet);
        putInt(out_, todo.element);
        putString(out_, todo.text);
    }
    std::string length;
    base::put32(length, static_cast<std::uint32_t>(out_.size() - lengthAt - 4));
    out_.replace(lengthAt, 4, length);
    ++pages_;
}

std::string IndexEncoder::finish() && {
    std::string count;
    base::put32(count, pages_);
    out_.replace(countAt_, 4, count);
    base::put32(out_, zipfile::crc32(out_));
    return std::move(out_);
}

Result<IndexRecords> indexRecords(std::string_view bytes) {
    if (!bytes.starts_with(kMagic) || bytes.size() < kMagic.size() + 4)
        return makeError("not a search index of this version");
    const std::string_view body = bytes.substr(0, bytes.size() - 4);
    if (zipfile::crc32(body) != base::get32(bytes, body.size()))
        return makeError("the search index is damaged");
    Reader in(body.substr(kMagic.size()));
    IndexRecords records;
    records.root = TRY(in.string());
    const std::uint32_t pages = TRY(in.count(kLeastRecord + 4));
    records.pages.reserve(pages);
    for (std::uint32_t i = 0; i < pages; ++i) records.pages.push_back(TRY(in.piece()));
    if (!in.done()) return makeError("the search index is damaged");
    return records;
}

Result<SavedIndex> decodeIndex(std::string_view bytes) {
    IndexRecords records = TRY(indexRecords(bytes));
    SavedIndex index{std::move(records.root), {}};
    for (std::string_view record : records.pages) index.pages.push_back(TRY(decodePage(record)));
    return index;
}

}  // namespace search
