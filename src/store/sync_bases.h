// The versions of pages this server reads out and saves, kept as the bases from which a
// sync engine's conflict copy is later merged with its page (src/sync/base_store.h,
// docs/sync.md), in App Files/Sync bases.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/version_tag.h"
#include "sync/base_store.h"

namespace store {

// The program's base store, in the App Files folder of the moment.
std::shared_ptr<filesync::BaseStore> syncBases();

// The key of a page in the base store: "notebook/section/file".
std::string syncBaseKey(std::string_view notebook, std::string_view section, std::string_view file);

// Keeps `version` of the page file at `path` (named `key`) as that page's newest base, read
// from the file only when that version is not kept yet and only while the file still is
// that version. Anything but a page file is passed over; a failure is logged and changes
// nothing else.
// A version saved over another (`parentTag`, the save's If-Match) notes that one as its
// parent: the base from which a conflict copy of it is merged.
void keepSyncBase(std::string_view key, const std::filesystem::path& path, const FileVersion& version,
                  std::string_view parentTag = {});

// The same on a thread of its own, off the requests' path (it may read and write the whole
// file); of the versions of one page waiting, only the latest is kept, but never in place
// of the version it was saved over.
void rememberSyncBase(std::string key, std::filesystem::path path, FileVersion version,
                      std::string parentTag = {});
// Waits until every base waiting is kept (tests, before their folders go).
void waitForSyncBases();

}  // namespace store
