// The version this build reports everywhere: log, /api/token, comparisons with a running server.
#pragma once

#include <string_view>

namespace core {

inline constexpr std::string_view programVersion = "1.79";
inline constexpr std::string_view productName = "Skeinfold";

}  // namespace core
