// Reading a whole JSON document: parsed once, then walked through read-only views of its
// values. For documents read in place and let go soon (page files), not for request bodies
// (see reader.h).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace boost::json {
class value;
}

namespace json {

class Writer;

// A value inside a Document; valid as long as the document is.
class Value {
  public:
    bool isNull() const;
    bool isArray() const;
    bool isObject() const;
    // The text of a string; none for any other value.
    std::optional<std::string_view> string() const;
    // The value of a number (an integer as the nearest double); none for any other value.
    std::optional<double> number() const;
    // The value of true or false; none for any other value.
    std::optional<bool> boolean() const;
    // The number of elements of an array; 0 for any other value.
    std::size_t size() const;
    // The element at `index` (below size()) of an array.
    Value operator[](std::size_t index) const;
    // The member named `key` of an object; none when absent or when this is not an object.
    std::optional<Value> find(std::string_view key) const;
    // The members of an object in the order they appear; empty for any other value.
    std::vector<std::pair<std::string_view, Value>> members() const;

  private:
    friend class Document;
    friend void write(Writer& out, Value value);
    explicit Value(const boost::json::value* value) : value_(value) {}
    const boost::json::value* value_;
};

class Document {
  public:
    // The document of `text`, which must be one JSON value.
    static Result<Document> parse(std::string_view text);
    Value root() const;

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

  private:
    struct Impl;
    explicit Document(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes `value` with the program's writer, so that equal values read from texts written
// differently (white space, escapes, number forms) come out as the same text.
void write(Writer& out, Value value);

}  // namespace json
