// Paths inside the store: every path that a request names is built here, and none of
// them reaches outside the Notebooks folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/utf8_path.h"

namespace store {

namespace fs = std::filesystem;

// The path of a notebook, section or file below `root`, joined for as long as the
// components are non-empty (a file without a section is ignored). Fails with "invalid
// path component" for a component that is "." or "..", or holds a separator or a NUL
// byte, and with "invalid path" when the result would not lie below `root` or passes
// through a symbolic link. The store follows no link, also none that stays inside it:
// whatever a link points to, now or later, is never reached through the store.
Result<fs::path> safeNotebookPathIn(const fs::path& root, std::string_view notebook,
                                    std::string_view section = {}, std::string_view file = {});
// The same path with its names checked but not its steps on the disk, for a caller that
// refuses links itself as it opens the path.
Result<fs::path> joinNotebookPath(const fs::path& root, std::string_view notebook,
                                  std::string_view section = {}, std::string_view file = {});
// Fails with "invalid path" when a step of that path that exists is a link.
Status refuseLinkedSteps(const fs::path& root, std::string_view notebook, std::string_view section = {},
                         std::string_view file = {});
// The same below the Notebooks folder.
Result<fs::path> safeNotebookPath(std::string_view notebook, std::string_view section = {},
                                  std::string_view file = {});

// True when `name` names one entry of a folder: not empty, not "." or "..", and
// without a separator or a NUL byte.
bool isSingleComponent(std::string_view name);

// UTF-8 text to a path and back (the store's names are UTF-8 on every system).
using platform::fromUtf8;
using platform::toUtf8;

}  // namespace store
