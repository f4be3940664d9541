// Reading request bodies into records: keys match without regard to letter case (an
// exact match wins), unknown keys are ignored, absent keys (and null) leave a field
// empty, and a value of the wrong type makes the whole body malformed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace json {

class ObjectReader {
  public:
    // The body must be one JSON object (or null, which reads as an empty object).
    static Result<ObjectReader> parse(std::string_view body);

    // Each getter leaves `out` untouched when the key is absent or null and gives back
    // false when the value has the wrong type.
    bool get(std::string_view key, std::string& out) const;
    bool get(std::string_view key, bool& out) const;
    bool get(std::string_view key, std::int64_t& out) const;
    bool get(std::string_view key, double& out) const;
    bool get(std::string_view key, std::vector<std::string>& out) const;
    bool get(std::string_view key, ObjectReader& out) const;

    // The keys in the object, in the order they appear.
    std::vector<std::string> keys() const;

    ObjectReader();
    ~ObjectReader();
    ObjectReader(const ObjectReader&);
    ObjectReader& operator=(const ObjectReader&);

  private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// A JSON array of strings, null reading as an empty list; nothing for any other text.
std::optional<std::vector<std::string>> parseStringList(std::string_view text);
// A JSON object whose values are arrays of strings (null reads as an empty object).
std::optional<std::map<std::string, std::vector<std::string>>> parseStringListMap(std::string_view text);

}  // namespace json
