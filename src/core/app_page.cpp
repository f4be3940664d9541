#include "core/app_page.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <climits>
#include <fstream>

#include "core/log.h"

namespace core {

namespace {

const boost::regex& versionRegex() {
    static const boost::regex pattern(R"(<span id="app-version">[ \t\n\r\f]*([^< \t\n\r\f]+)[ \t\n\r\f]*</span>)");
    return pattern;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isPreferredName(const std::string& name) { return lower(name) == "skeinfold.html"; }

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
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
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min<long long>(n * 10 + (text[i] - '0'), INT_MAX);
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

std::string versionText(const Version& version) { return listText(version ? *version : std::vector<int>{}); }

bool betterCandidate(const cand& next, const cand& best) {
    if (next.ours != best.ours) return next.ours;
    if (int c = compareVersions(next.version, best.version); c != 0) return c == 1;
    const bool nextPreferred = isPreferredName(next.name), bestPreferred = isPreferredName(best.name);
    if (nextPreferred != bestPreferred) return nextPreferred;
    return next.mod > best.mod;
}

Result<std::string> findHTMLFile(const std::filesystem::path& appFiles) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(appFiles, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return makeError("could not read App Files directory: open " + appFiles.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });

    std::vector<cand> candidates;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string lowered = lower(name);
        std::error_code infoError;
        if (!lowered.ends_with(".html") || name.starts_with('~') || lowered == "skeinfold.previous.html") continue;
        if (entry.is_directory(infoError) || infoError) continue;
        const auto mod = fs::last_write_time(entry.path(), infoError);
        if (infoError) continue;
        cand c{name, mod, std::nullopt, false};
        if (auto text = readWhole(entry.path())) {
            c.version = pageVersion(*text);
            const std::string head = lower(std::string_view(*text).substr(0, 8192));
            c.ours = head.find("skeinfold") != std::string::npos || head.find("jotwick") != std::string::npos;
        }
        candidates.push_back(std::move(c));
    }
    if (candidates.empty())
        return makeError(
            "No .html file found in the App Files folder.\n\nPut your Skeinfold HTML file into the App Files folder, "
            "then start Skeinfold again.");
    const cand* best = &candidates.front();
    for (const auto& c : candidates)
        if (&c != best && betterCandidate(c, *best)) best = &c;
    logf("app page: {} (version {})", best->name, versionText(best->version));
    return "App Files/" + best->name;
}

}  // namespace core
