// Reporting a problem that ends start-up.
#pragma once

#include <string_view>

namespace app {

// Logs and prints "ERROR: " + message, then shows it in a message box and returns once
// the box is closed.
void showError(std::string_view message);

}  // namespace app
