#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/version.h"
#include "platform/process.h"
#include "platform/stdio_file.h"

namespace core {

namespace {

std::mutex gLogMutex;
std::FILE* gLogFile = nullptr;  // standard error when null

constexpr std::uintmax_t kRotateSize = 1024 * 1024;

}  // namespace

std::string logTimestamp(const std::tm& t) {
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

void openLog(const std::filesystem::path& appFiles) {
    const auto path = appFiles / "server.log";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kRotateSize) std::filesystem::rename(path, path.string() + ".old", ec);

    std::FILE* file = platform::openStdioFile(path, "a");
    if (file) {
        platform::sendCrashReportsTo(file);
        std::lock_guard lock(gLogMutex);
        if (gLogFile) std::fclose(gLogFile);
        gLogFile = file;
    }
    logf("Skeinfold server {} starting (pid {})", programVersion, platform::processId());
}

void closeLog() {
    std::lock_guard lock(gLogMutex);
    if (gLogFile) std::fclose(gLogFile);
    gLogFile = nullptr;
}

void logLine(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string line = logTimestamp(local);
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::lock_guard lock(gLogMutex);
    std::FILE* out = gLogFile ? gLogFile : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\a':
                out += "\\a";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\v':
                out += "\\v";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Valid UTF-8 stays as it is; a stray byte is written as \x escape.
            std::size_t length = (c >= 0xF0 && c <= 0xF4)   ? 4
                                 : (c >= 0xE0)              ? 3
                                 : (c >= 0xC2 && c <= 0xDF) ? 2
                                                            : 0;
            bool valid = length > 0 && i + length <= text.size();
            for (std::size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(text.substr(i, length));
                i += length - 1;
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out += '"';
    return out;
}

std::string listText(const std::vector<int>& numbers) {
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(numbers[i]);
    }
    return out + "]";
}

}  // namespace core
