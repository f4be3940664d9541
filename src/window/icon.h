// The program's icon: a PNG file beside the page, turned into pixels for the desktop.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/desktop.h"

namespace window {

// The icon file beside the application page.
std::filesystem::path iconFile();

// Decodes a PNG of 8-bit RGB or RGBA samples without interlacing (what the program ships).
Result<platform::Picture> decodePng(std::string_view bytes);

}  // namespace window
