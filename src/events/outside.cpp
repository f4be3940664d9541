#include "events/outside.h"

#include "json/writer.h"
#include "platform/utf8_path.h"
#include "store/version_tag.h"

namespace events {

namespace fs = std::filesystem;

namespace {

// A file being written under a temporary name, which becomes its real name by a rename.
bool isTemporary(const fs::path& path) {
    return path.extension() == ".tmp";
}

// {"notebook":…,"section":…,"file":…,"etag":…} for a file of a section.
std::string changeData(const std::vector<std::string>& parts, const std::string& tag) {
    return "{\"notebook\":" + json::quote(parts[0]) + ",\"section\":" + json::quote(parts[1]) +
           ",\"file\":" + json::quote(parts[2]) + ",\"etag\":" + json::quote(tag) + "}";
}

}  // namespace

OutsideChanges::OutsideChanges(fs::path notebooks, Publish publish)
    : notebooks_(std::move(notebooks)), publish_(std::move(publish)) {}

void OutsideChanges::onFolderChanged(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void OutsideChanges::take(const platform::FolderChanges& changes) {
    std::set<fs::path> folders;
    std::vector<std::string> events;
    bool tree = changes.rescan;
    if (changes.rescan) folders.insert(notebooks_);
    {
        std::lock_guard lock(mutex_);
        for (const auto& path : changes.paths) {
            if (isTemporary(path)) continue;
            const fs::path relative = path.lexically_relative(notebooks_);
            if (relative.empty() || *relative.begin() == "..") continue;
            folders.insert(path.parent_path());
            std::vector<std::string> parts;
            for (const auto& part : relative) parts.push_back(platform::toUtf8(part));
            const bool hidden = parts.back().starts_with(".");
            const auto version = parts.size() == 3 && !hidden ? store::fileVersion(path) : std::nullopt;
            if (!version) {
                // Gone, a folder, or a folder's own file (order, subpages): the tree changed.
                seen_.erase(path);
                tree = true;
                continue;
            }
            if (seen_.insert(path).second) tree = true;
            events.push_back(changeData(parts, version->tag));
        }
    }
    if (tree) publish_("tree", "{}");
    for (const auto& data : events) publish_("change", data);
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& folder : folders)
        for (const auto& listener : listeners) listener(folder);
}

}  // namespace events
