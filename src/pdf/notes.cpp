/*
 * Works out a PDF's notes file name and recognises such names by the same dot and suffix, without
 * touching the disk.
 */
#include "pdf/notes.h"

#include <string>

namespace pdf {
namespace {

const std::u8string kNotesSuffix = u8".notes.jotwick";

}  // namespace

std::filesystem::path notesFileFor(const std::filesystem::path& pdfPath) {
    std::filesystem::path name = pdfPath.filename();
    // Only the last extension goes: "a.b.pdf" gives ".a.b.notes.jotwick".
    name.replace_extension();
    return pdfPath.parent_path() / (u8"." + name.u8string() + kNotesSuffix);
}

bool isNotesFile(const std::filesystem::path& name) {
    const std::u8string file = name.filename().u8string();
    return file.starts_with(u8'.') && file.ends_with(kNotesSuffix);
}

}  // namespace pdf
