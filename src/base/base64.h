// Standard Base64, as data URLs and page files carry pictures and attached files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// Appends the Base64 form of `data` to `out`, with padding.
void appendBase64(std::string& out, std::span<const std::uint8_t> data);
std::string base64(std::span<const std::uint8_t> data);
std::string base64(std::string_view bytes);

// The bytes of Base64 text, padded or not, with white space allowed and the URL-safe digits
// ("-", "_") taken too; none when another character stands in it.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace base
