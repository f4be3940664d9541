// Telling the conflict copies that file sync engines leave beside a file from the files
// themselves: which file a copy belongs to and which engine's naming it follows.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace filesync {

enum class Engine { syncthing, dropbox, nextcloud, onedrive, googleDrive, icloud };

// What the file a copy belongs to is: only pages are merged; the others are reported.
enum class FileKind { page, pdf, folderFile, other };

// A neighbour of a name in its folder: its name and when it was last modified.
struct FolderFile {
    std::string name;
    std::chrono::system_clock::time_point modified;
};

struct ConflictCopy {
    std::string original;  // the name of the file the copy belongs to, in the same folder
    Engine engine;
    FileKind kind;  // of the original
};

// How close in time a copy and its original must have been modified for the names that
// people also give their own files ("Page (1)", "Page 2", "Page-LAPTOP") to be taken for
// a conflict copy: an engine writes both within moments of each other.
inline constexpr std::chrono::minutes kSameTimeWindow{10};

// Whether `file`, an entry of a folder whose entries are `folder`, is a conflict copy,
// and of which file. Syncthing, Dropbox and Nextcloud names say so themselves; the OneDrive,
// Google Drive and iCloud forms count only when their original is in `folder` and was
// modified within kSameTimeWindow of the copy. Names compare as bytes, so names that are
// not valid UTF-8 are judged like any other.
std::optional<ConflictCopy> conflictCopyOf(const FolderFile& file, std::span<const FolderFile> folder);

// The kind of a file by its name.
FileKind fileKindOf(std::string_view name);

// "Syncthing", "Dropbox", ... for messages.
std::string_view engineName(Engine engine);

}  // namespace filesync
