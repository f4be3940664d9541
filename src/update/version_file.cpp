#include "update/version_file.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace update {

namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool oneOf(const std::string& key, std::array<std::string_view, 4> names) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

PublishedVersions parseVersionFile(std::string_view text) {
    PublishedVersions versions;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.starts_with('#')) continue;

        auto separator = line.find('=');
        if (separator == std::string_view::npos) separator = line.find(':');
        if (separator == std::string_view::npos) {
            if (versions.page.empty())
                versions.page = std::string(line.substr(0, line.find_first_of(kSpace)));
            continue;
        }
        const std::string key = lower(trim(line.substr(0, separator)));
        const std::string value(trim(line.substr(separator + 1)));
        if (oneOf(key, {"app", "html", "page", "skeinfold.html"}))
            versions.page = value;
        else if (oneOf(key, {"exe", "server", "program", "skeinfold.exe"}))
            versions.program = value;
    }
    return versions;
}

}  // namespace update
