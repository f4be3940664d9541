// Choosing the application page among the HTML files in "App Files".
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "core/page_version.h"

namespace app {

// One candidate page.
struct Candidate {
    std::string name;
    std::filesystem::file_time_type mod;
    core::Version version;
    bool ours = false;
};

// True when `next` should replace `best` as the chosen page.
bool betterCandidate(const Candidate& next, const Candidate& best);

// "App Files/" followed by the chosen page's file name.
Result<std::string> findHTMLFile(const std::filesystem::path& appFiles);

}  // namespace app
