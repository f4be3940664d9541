#include "sync/page_version.h"

#include <array>

#include "json/document.h"
#include "json/scan.h"
#include "json/writer.h"

namespace filesync {
namespace {

using std::string_view;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the writer gives a number read from `token` back as `token`. Integers read as
// integers; a fraction reads as a double, which std::to_chars writes in the shortest form
// that reads back (at most 15 significant digits always do, and no shorter one can),
// in fixed notation unless scientific is shorter.
bool isWrittenNumber(string_view token) {
    const bool negative = token.starts_with('-');
    if (negative) token.remove_prefix(1);
    std::size_t dot = string_view::npos;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '.')
            dot = i;
        else if (token[i] == 'e' || token[i] == 'E')
            return false;
    }
    if (dot == string_view::npos) return token.size() <= 18 && !(negative && token == "0");
    const string_view whole = token.substr(0, dot), fraction = token.substr(dot + 1);
    if (fraction.empty() || fraction.back() == '0') return false;
    if (whole != "0") return whole.size() + fraction.size() <= 15;
    std::size_t zeros = 0;
    while (fraction[zeros] == '0') ++zeros;
    const std::size_t digits = fraction.size() - zeros;
    const std::size_t fixed = 2 + fraction.size(), scientific = digits + (digits > 1) + 4;  // "1.5e-04"
    return digits <= 15 && fixed <= scientific;
}

// What each byte is to the scan below.
enum Class : unsigned char { plain, quote, open, close, space, number, stop };

constexpr auto kClasses = [] {
    std::array<Class, 256> classes{};
    classes['"'] = quote;
    classes['['] = classes['{'] = open;
    classes[']'] = classes['}'] = close;
    classes[' '] = classes['\t'] = classes['\n'] = classes['\r'] = space;
    classes['-'] = number;
    for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = number;
    classes[','] = stop;
    return classes;
}();

// The bytes of a string that the writer writes as they stand: printable ASCII but for
// the quote, the backslash and "<" ">" "&".
constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return plain;
}();

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Walks a document known to be valid JSON.
class Cursor {
  public:
    explicit Cursor(string_view text) : text_(text) {}

    char peek() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    void take() { ++at_; }

    // The value that starts here, passed over; `written` tells whether it is in the
    // writer's form (see isWrittenForm).
    string_view value(bool& written) {
        peek();
        const std::size_t from = at_;
        written = true;
        int depth = 0;
        const std::size_t size = text_.size();
        const auto done = [&] { return text_.substr(from, at_ - from); };
        while (at_ < size) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            switch (kClasses[c]) {
                case quote:
                    for (++at_; text_[at_] != '"'; ++at_) {
                        const auto b = static_cast<unsigned char>(text_[at_]);
                        if (!kPlainInString[b]) {
                            written = false;
                            if (b == '\\') ++at_;
                        }
                    }
                    ++at_;
                    if (depth == 0) return done();
                    break;
                case open:
                    ++depth, ++at_;
                    break;
                case close:
                    if (depth == 0) return done();
                    ++at_;
                    if (--depth == 0) return done();
                    break;
                case space:
                    if (depth == 0) return done();
                    written = false, ++at_;
                    break;
                case number: {
                    const std::size_t start = at_;
                    while (at_ < size && isNumberCharacter(text_[at_])) ++at_;
                    written = written && isWrittenNumber(text_.substr(start, at_ - start));
                    if (depth == 0) return done();
                    break;
                }
                case stop:
                    if (depth == 0) return done();
                    ++at_;
                    break;
                case plain:
                    ++at_;
                    break;
            }
        }
        return done();
    }

  private:
    string_view text_;
    std::size_t at_ = 0;
};

std::string writtenAgain(string_view value) {
    Result<json::Document> parsed = json::Document::parse(value);
    if (!parsed) return std::string(value);  // escapes the parser refuses (lone surrogates): as they stand
    json::Writer out({.escapeLineSeparators = true}, value.size());
    json::write(out, parsed->root());
    return std::move(out).str();
}

std::string keyText(string_view token) {
    if (token.find('\\') == string_view::npos) return std::string(token.substr(1, token.size() - 2));
    Result<json::Document> parsed = json::Document::parse(token);
    return parsed ? std::string(parsed->root().string().value_or("")) : std::string(token);
}

// The value at `at`, passed over, in the writer's form: as it stands or written again
// into `rewritten`.
string_view writtenValue(Cursor& at, std::deque<std::string>& rewritten) {
    bool inWriterForm = false;
    const string_view value = at.value(inWriterForm);
    if (inWriterForm) return value;
    return rewritten.emplace_back(writtenAgain(value));
}

// The values of the list at `at`, passed over, each in the writer's form.
ElementList listAt(Cursor& at, std::deque<std::string>& rewritten) {
    ElementList values;
    at.peek();
    at.take();  // '['
    while (at.peek() != ']') {
        values.push_back(writtenValue(at, rewritten));
        if (at.peek() == ',') at.take();
    }
    at.take();
    return values;
}

}  // namespace

bool isWrittenForm(string_view value) {
    bool written = false;
    Cursor at(value);
    return at.value(written).size() == value.size() && written;
}

const PageVersion::Member* PageVersion::member(string_view key) const {
    for (const Member& m : members_)
        if (m.key == key) return &m;
    return nullptr;
}

Result<PageVersion> PageVersion::read(string_view document) {
    if (!json::isValidJson(document)) return makeError("not a page document (not JSON)");
    const auto notAPage = [] { return makeError("not a page document"); };
    PageVersion v;
    Cursor at(document);
    if (at.peek() != '{') return notAPage();
    at.take();
    bool sheets = false;
    while (at.peek() == '"') {
        bool ignored = false;
        std::string key = keyText(at.value(ignored));
        at.peek();
        at.take();  // ':'
        const bool list = at.peek() == '[';
        string_view value;
        if (key == kSheetsKey) {
            if (!list) return notAPage();
            at.take();
            v.sheets_.clear();
            while (at.peek() != ']') {
                if (at.peek() != '[') return notAPage();
                v.sheets_.push_back(listAt(at, v.rewritten_));
                if (at.peek() == ',') at.take();
            }
            at.take();
            sheets = true;
        } else {
            if (key == kAttachmentsKey) {
                Cursor files = at;
                v.attachments_ = list ? std::optional(listAt(files, v.rewritten_)) : std::nullopt;
            }
            value = writtenValue(at, v.rewritten_);
        }
        if (at.peek() == ',') at.take();
        bool seen = false;
        for (Member& m : v.members_)
            if (m.key == key) m.value = value, seen = true;
        if (!seen) v.members_.push_back({std::move(key), value});
    }
    if (!sheets) return notAPage();
    return v;
}

}  // namespace filesync
