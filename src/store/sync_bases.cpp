#include "store/sync_bases.h"

#include <mutex>

#include "base/text.h"
#include "core/log.h"
#include "pagefile/format.h"
#include "platform/files.h"

namespace store {

std::shared_ptr<filesync::BaseStore> syncBases() {
    static std::mutex lock;
    static std::shared_ptr<filesync::BaseStore> bases;
    static std::filesystem::path folder;
    std::lock_guard hold(lock);
    // Tests move the program's folders from one test to the next.
    if (std::filesystem::path now = filesync::defaultBaseFolder(); !bases || now != folder) {
        folder = std::move(now);
        bases = std::make_shared<filesync::BaseStore>(folder);
    }
    return bases;
}

std::string syncBaseKey(std::string_view notebook, std::string_view section, std::string_view file) {
    return std::string(notebook) + "/" + std::string(section) + "/" + std::string(file);
}

void rememberSyncBase(std::string_view key, const std::filesystem::path& path, const FileVersion& version) {
    if (!base::lowerAscii(key).ends_with(pagefile::kExtension)) return;
    Status kept = syncBases()->remember(key, version.tag, [&]() -> Result<std::string> {
        Result<std::string> bytes = platform::readWholeFile(path, platform::FinalLink::refuse);
        // Replaced since (saves rename a new file into place), the file holds another
        // version, and no later replacement can bring this one back.
        const std::optional<FileVersion> now = fileVersion(path);
        if (bytes && (!now || now->tag != version.tag)) return makeError("the page changed meanwhile");
        return bytes;
    });
    if (!kept && kept.error().message.find("changed meanwhile") == std::string::npos)
        core::logf("could not keep the sync base of {}: {}", key, kept.error().message);
}

}  // namespace store
