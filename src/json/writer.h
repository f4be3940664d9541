// The one JSON writer of the program: compact output, "<" ">" "&" escaped, numbers in the
// shortest form that reads back to the same double (integers without a fraction).
// Objects keep the order in which fields are written; writeMap() writes a map's keys in
// ascending byte order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace json {

struct WriterOptions {
    // Also escape U+2028 and U+2029 (page files are read by scripts that choke on them raw).
    bool escapeLineSeparators = false;
};

class Writer {
  public:
    explicit Writer(WriterOptions options = {}) : options_(options) {}
    // A writer whose output has room for `expectedBytes` from the start.
    Writer(WriterOptions options, std::size_t expectedBytes) : options_(options) {
        out_.reserve(expectedBytes);
    }

    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view name);

    Writer& value(std::string_view text);
    Writer& value(const char* text) { return value(std::string_view(text)); }
    Writer& value(const std::string& text) { return value(std::string_view(text)); }
    Writer& value(bool flag);
    Writer& value(int number) { return value(static_cast<std::int64_t>(number)); }
    Writer& value(std::int64_t number);
    Writer& value(std::uint64_t number);
    // A number that is not finite cannot be written: it is written as null and the
    // writer is marked failed (see ok()).
    Writer& value(double number);
    Writer& null();
    // Inserts already-encoded JSON as one value.
    Writer& raw(std::string_view encoded);

    // key followed by value, for records written field by field.
    template <class T>
    Writer& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    Writer& field(std::string_view name, const std::vector<std::string>& list);

    template <class T>
    Writer& writeMap(const std::map<std::string, T>& map) {
        beginObject();
        for (const auto& [k, v] : map) field(k, v);
        return endObject();
    }

    // False when a value could not be written faithfully (a number that is not finite).
    bool ok() const { return ok_; }
    const std::string& str() const& { return out_; }
    std::string str() && { return std::move(out_); }

  private:
    void beforeValue();
    void writeString(std::string_view text);

    WriterOptions options_;
    std::string out_;
    // One entry per open container: true once it holds a value (a comma comes next).
    std::vector<bool> needComma_;
    bool afterKey_ = false;
    bool ok_ = true;
};

// {"error":message}, the body of every error answer.
std::string errorObject(std::string_view message);
// A JSON string literal for text, with the same escaping as the writer.
std::string quote(std::string_view text);

}  // namespace json
