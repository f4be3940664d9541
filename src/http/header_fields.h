// An answer's header fields as they will go out: in the order they were set, each kept
// as its finished "Name: value" line in one buffer, so that setting a field costs no
// allocation of its own and the header is written without being formatted again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

class HeaderFields {
  public:
    // Sets the field `name` (compared without case) to `value`: any field of that name
    // goes, and this one comes last.
    void set(std::string_view name, std::string_view value);
    void erase(std::string_view name);
    std::optional<std::string_view> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    // The header as it is written: the status line, each field's line, a blank line.
    std::string text(int status, std::string_view reason) const;

  private:
    struct Line {
        std::uint32_t at;         // where "Name: value\r\n" starts in lines_
        std::uint32_t nameSize;   // the name's length
        std::uint32_t valueSize;  // the value's length
        bool live;                // false once erased or set again
    };
    std::string_view name(const Line& line) const { return {lines_.data() + line.at, line.nameSize}; }
    std::string_view value(const Line& line) const {
        return {lines_.data() + line.at + line.nameSize + 2, line.valueSize};
    }

    std::string lines_;
    std::vector<Line> index_;
};

}  // namespace http
