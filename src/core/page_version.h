// Reading an application page's version: start-up picks the newest page by it, and the
// update compares it with the published one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A page's version: the numbers of its version text, or nothing when it has none.
using Version = std::optional<std::vector<int>>;

// The version text inside the page's version element, when there is one.
std::optional<std::string> appVersionPattern(std::string_view html);
// The numbers of a version text: each run of digits is one number.
Version parseVersion(std::string_view text);
// The version of a page's content (appVersionPattern, then parseVersion).
Version pageVersion(std::string_view html);
// 1 when a is newer, -1 when b is newer, 0 when they count as equal.
int compareVersions(const Version& a, const Version& b);
// The version as the log writes it: "[1 79]", "[]" for none.
std::string versionText(const Version& version);

}  // namespace core
