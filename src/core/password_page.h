// The page shown to a browser on another computer until it gives the LAN password.
#pragma once

#include <string_view>

namespace core {

std::string_view passwordPage();

}  // namespace core
