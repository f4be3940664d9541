#include "store/paths.h"

#include <system_error>

#include "core/app_folders.h"
#include "platform/files.h"

namespace store {
bool isSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<fs::path> joinNotebookPath(const fs::path& root, std::string_view notebook, std::string_view section,
                                  std::string_view file) {
    for (std::string_view component : {notebook, section, file}) {
        if (!component.empty() && !isSingleComponent(component)) return makeError("invalid path component");
    }
    // The names are added to the root's text and the path is made once: a path built for
    // each step and appended takes several times as long, on every request.
    fs::path::string_type joined = root.native();
    bool separate = root.has_filename() || (!root.has_root_directory() && root.is_absolute());
    for (std::string_view component : {notebook, section, file}) {
        if (component.empty()) break;
        // Where paths are UTF-16, bytes that are not UTF-8 have no path.
        fs::path step;
        try {
            step = fromUtf8(component);
        } catch (const std::system_error&) {
            return makeError("invalid name");
        }
        // A single name stays below the root unless it names a root itself, as a drive
        // ("D:") does on Windows, which would replace the path joined so far.
        if (step.has_root_path()) return makeError("invalid path");
        if (separate) joined += fs::path::preferred_separator;
        joined += step.native();
        separate = true;
    }
    return fs::path(std::move(joined));
}

Status refuseLinkedSteps(const fs::path& root, std::string_view notebook, std::string_view section,
                         std::string_view file) {
    // Each step that exists must be no link; below a missing step nothing exists.
    fs::path step = root;
    for (std::string_view component : {notebook, section, file}) {
        if (component.empty()) break;
        step /= fromUtf8(component);
        const platform::EntryKind kind = platform::entryKind(step);
        if (kind == platform::EntryKind::link) return makeError("invalid path");
        if (kind == platform::EntryKind::missing) break;
    }
    return {};
}

Result<fs::path> safeNotebookPathIn(const fs::path& root, std::string_view notebook, std::string_view section,
                                    std::string_view file) {
    fs::path joined = TRY(joinNotebookPath(root, notebook, section, file));
    TRY(refuseLinkedSteps(root, notebook, section, file));
    return joined;
}

Result<fs::path> safeNotebookPath(std::string_view notebook, std::string_view section,
                                  std::string_view file) {
    return safeNotebookPathIn(core::notebooksDir(), notebook, section, file);
}

}  // namespace store
