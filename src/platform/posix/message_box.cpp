#include "platform/message_box.h"

#include "platform/process.h"

namespace platform {

void showMessageBox(std::string_view message) {
    // Without a display or a dialog program the message is only in the log and on
    // standard output, where the caller has already put it.
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()) return;
    if (!onSearchPath("zenity")) return;
    runAndWait("zenity",
               {"--error", "--title=Skeinfold - Error", "--no-markup", "--text=" + std::string(message)});
}

}  // namespace platform
