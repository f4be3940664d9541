// The message box that ends a start-up that cannot go on.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The script expression that shows `message` in a critical-stop box titled
// "Skeinfold - Error" when run by the system's HTML application host.
std::string mshtaExpression(std::string_view message);

// Shows the message to the user and returns once the box is closed. Failure to show it
// is ignored: the caller has already logged and printed the message.
void showMessageBox(std::string_view message);

}  // namespace platform
