// Dates as HTTP headers write them ("Mon, 02 Jan 2006 15:04:05 GMT").
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

std::string httpDate(std::time_t t);
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace http
