// The server log: one thread-safe logger, lines "YYYY/MM/DD HH:MM:SS message".
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Opens "server.log" in appFiles (renaming a file over 1 MiB to "server.log.old" first)
// and writes the "starting" line. A log that cannot be opened goes to standard error.
void openLog(const std::filesystem::path& appFiles);
// Closes the log file; later lines go to standard error.
void closeLog();

// Writes one line with the local date and time in front.
void logLine(std::string_view message);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

// A text in double quotes with backslash escapes, the log's "%q" form.
std::string quoted(std::string_view text);
// A list of numbers as "[1 79]", the log's "%v" form of a list.
std::string listText(const std::vector<int>& numbers);

// The prefix of a log line for a moment given as local broken-down time.
std::string logTimestamp(const std::tm& local);

}  // namespace core
