/*
 * Sends one message to the log, standard output and a message box, in that order.
 */
#include "app/error_box.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "platform/message_box.h"

namespace app {

void showError(std::string_view message) {
    const std::string line = "ERROR: " + std::string(message);
    core::logLine(line);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed before the box, which holds this call until it is closed.
    std::fflush(stdout);
    platform::showMessageBox(message);
}

}  // namespace app
