// Percent-decoding of request paths and query strings, and cleaning of paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Decodes %XX escapes ("+" as a space when plusIsSpace); nothing for a bad escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// The shortest equivalent slash-separated path: no ".", "..", or repeated slashes;
// always rooted; a trailing slash is kept.
std::string cleanPath(std::string_view path);

// `text` with every byte but ASCII letters, digits and those of `alsoPlain` written as %XX.
std::string percentEncode(std::string_view text, std::string_view alsoPlain);

// Escapes a file name for use inside a link (spaces, "%", "?", "#" and the like).
std::string escapePathSegment(std::string_view name);

}  // namespace http
