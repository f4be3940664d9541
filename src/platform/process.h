// The running process and the processes it starts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// The path of the running executable as the system reports it.
Result<std::filesystem::path> executablePath();
// The path with symbolic links resolved.
Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path);
int processId();
// The processor cores this process may run on (those its affinity allows); at least 1.
unsigned usableCores();
// True while a process with that id runs (on this computer).
bool processRunning(int pid);
// True when the process was started from an interactive console, which it should
// leave so that the console gets its prompt back.
bool needsDetach();
// Starts a copy of the executable in the background, detached from the console, with
// the given arguments and "SKEINFOLD_BACKGROUND=1" added to the environment. Does not wait.
Status startDetached(const std::filesystem::path& executable, const std::vector<std::string>& args);
// Runs a program found on the search path and waits for it to end; gives back false when
// it could not be started.
bool runAndWait(const std::string& program, const std::vector<std::string>& args);
// True when a program of that name is on the search path.
bool onSearchPath(const std::string& program);
// The value of an environment variable, or "" when it is not set.
std::string environment(const char* name);

}  // namespace platform

namespace platform {

// Sends what the runtime prints when the program crashes (standard error) into the
// given open file as well, so a crash report ends up in the log.
void sendCrashReportsTo(std::FILE* file);

}  // namespace platform
