// The command line words.
#pragma once

#include <string>
#include <vector>

namespace app {

struct StartModes {
    bool stop = false;
    bool foreground = false;
    bool noWindow = false;
    bool resume = false;
};

// Reads the words after the program name: leading '-' and '/' are dropped, the rest is
// compared whole and case-sensitively; unknown words are ignored.
StartModes parseCommandLine(const std::vector<std::string>& args);

}  // namespace app
