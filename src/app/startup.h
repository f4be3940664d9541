// The start-up sequence: from the command line to serving, and on to a graceful stop.
#pragma once

namespace app {

int runMain(int argc, char** argv);

}  // namespace app
