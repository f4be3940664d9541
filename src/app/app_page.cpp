/*
 * Picks one HTML page out of a folder that may hold several. findHTMLFile gathers the candidates,
 * reads each for its version and for a known name near its start, then keeps the best in one pass,
 * with betterCandidate deciding each pair. Nothing is kept between calls.
 */
#include "app/app_page.h"

#include <algorithm>

#include "base/text.h"
#include "core/log.h"
#include "platform/files.h"

namespace app {

namespace {

bool isPreferredName(const std::string& name) {
    return base::lowerAscii(name) == "skeinfold.html";
}

}  // namespace

// The first difference decides: `ours`, then the version (only a result of exactly 1 favours
// `next`), then the preferred name, then the later file time. A full tie gives false, so the
// current best stays.
bool betterCandidate(const Candidate& next, const Candidate& best) {
    if (next.ours != best.ours) return next.ours;
    if (int c = core::compareVersions(next.version, best.version); c != 0) return c == 1;
    const bool nextPreferred = isPreferredName(next.name), bestPreferred = isPreferredName(best.name);
    if (nextPreferred != bestPreferred) return nextPreferred;
    return next.mod > best.mod;
}

Result<std::string> findHTMLFile(const std::filesystem::path& appFiles) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A failed open or step ends the loop with `ec` set, so a partly read folder gives an error,
    // not a choice.
    for (fs::directory_iterator it(appFiles, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec)
        return makeError("could not read App Files directory: open " + appFiles.string() + ": " +
                         ec.message());
    // Directory order is unspecified; sorting by name settles a full tie the same way each time.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });

    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string lowered = base::lowerAscii(name);
        std::error_code infoError;
        if (!lowered.ends_with(".html") || name.starts_with('~') || lowered == "skeinfold.previous.html")
            continue;
        if (entry.is_directory(infoError) || infoError) continue;
        const auto mod = fs::last_write_time(entry.path(), infoError);
        if (infoError) continue;
        Candidate c{name, mod, std::nullopt, false};
        // A file that can't be read stays a candidate, without a version and not `ours`, so it
        // still wins when alone.
        if (auto text = platform::readWholeFile(entry.path())) {
            c.version = core::pageVersion(*text);
            const std::string head = base::lowerAscii(std::string_view(*text).substr(0, 8192));
            c.ours = head.find("skeinfold") != std::string::npos || head.find("jotwick") != std::string::npos;
        }
        candidates.push_back(std::move(c));
    }
    if (candidates.empty())
        return makeError(
            "No .html file found in the App Files folder.\n\nPut your Skeinfold HTML file into the App Files "
            "folder, "
            "then start Skeinfold again.");
    // Points into `candidates`, which must not grow from here on.
    const Candidate* best = &candidates.front();
    for (const auto& c : candidates)
        if (&c != best && betterCandidate(c, *best)) best = &c;
    core::logf("app page: {} (version {})", best->name, core::versionText(best->version));
    return "App Files/" + best->name;
}

}  // namespace app
