// Syntax checks on JSON text that the store keeps or reads without building a value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace json {

// True when `text` is one JSON value with nothing but white space around it.
bool isValidJson(std::string_view text);

// The length of the JSON value at the start of `text` (leading white space included),
// or nothing when `text` does not begin with a valid JSON value.
std::optional<std::size_t> firstJsonValueLength(std::string_view text);

}  // namespace json
