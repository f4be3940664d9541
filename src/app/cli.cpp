/*
 * Turns the command line words into independent flags, so several can be set at once and their
 * order does not matter.
 */
#include "app/cli.h"

#include <string_view>

namespace app {

StartModes parseCommandLine(const std::vector<std::string>& args) {
    StartModes modes;
    for (const auto& arg : args) {
        // Both "--stop" and "/stop" become "stop"; a lone "-" becomes empty and matches nothing.
        std::string_view word = arg;
        while (!word.empty() && (word.front() == '-' || word.front() == '/')) word.remove_prefix(1);
        if (word == "stop")
            modes.stop = true;
        else if (word == "fg" || word == "foreground")
            modes.foreground = true;
        else if (word == "server" || word == "no-window" || word == "background")
            modes.noWindow = true;
        else if (word == "resume")
            modes.resume = true;
    }
    return modes;
}

}  // namespace app
