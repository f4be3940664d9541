#include "core/page_version.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <climits>

#include "core/log.h"

namespace core {

namespace {

const boost::regex& versionRegex() {
    static const boost::regex pattern(
        R"(<span id="app-version">[ \t\n\r\f]*([^< \t\n\r\f]+)[ \t\n\r\f]*</span>)");
    return pattern;
}

}  // namespace

std::optional<std::string> appVersionPattern(std::string_view html) {
    boost::match_results<std::string_view::const_iterator> match;
    if (!boost::regex_search(html.begin(), html.end(), match, versionRegex())) return std::nullopt;
    return match[1].str();
}

Version parseVersion(std::string_view text) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long long n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            n = std::min<long long>(n * 10 + (text[i] - '0'), INT_MAX);
        numbers.push_back(static_cast<int>(n));
    }
    if (numbers.empty()) return std::nullopt;
    return numbers;
}

Version pageVersion(std::string_view html) {
    auto text = appVersionPattern(html);
    return text ? parseVersion(*text) : std::nullopt;
}

int compareVersions(const Version& a, const Version& b) {
    if (a && !b) return 1;
    if (!a && b) return -1;
    if (!a) return 0;
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = i < a->size() ? (*a)[i] : 0;
        const int y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

std::string versionText(const Version& version) {
    return listText(version ? *version : std::vector<int>{});
}

}  // namespace core
