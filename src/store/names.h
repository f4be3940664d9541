// Rules for the names of notebooks, sections and files: which new names may be used,
// which files the store holds, and how outside labels become safe, free names.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace store {

// The most bytes (UTF-8) a new name may have.
inline constexpr std::size_t kMaxNameBytes = 200;

// Nothing when `name` may be used for a new notebook, section or file; otherwise the
// error whose text tells the user which rule the name breaks.
Status checkNewName(std::string_view name);

// True when `name` is well-formed UTF-8 (the store's names are UTF-8 on every system).
bool isValidUtf8(std::string_view name);

// True for the two file types the store holds: page files and PDFs (any letter case).
bool isAllowedExtension(std::string_view name);

// True for the name of a PDF's notes, ".NAME.pdf.notes.jotwick" beside the PDF "NAME.pdf"
// (any letter case): a page file that the tree leaves out and that a save may create,
// though new names may not start with a dot.
bool isPdfNotesName(std::string_view name);
// The name of the notes of the PDF `pdfName`.
std::string pdfNotesNameOf(std::string_view pdfName);
// The notes page file of the PDF at `pdfPath`, beside it.
std::filesystem::path pdfNotesPath(const std::filesystem::path& pdfPath);

// A name from outside (a label, an imported title) made safe for a file or folder, a name
// checkNewName takes: forbidden and control characters and bytes that are not UTF-8 become
// "-", surrounding white space and dots go, at most 120 characters are kept, a device name
// of Windows takes a "_" after its stem; `fallback` when nothing is left.
std::string cleanName(std::string_view name, std::string_view fallback);

// `base` + `ext`, or the first free "base (n)ext" for n = 2, 3, ... when the name is
// taken. `taken` holds lower-cased names; the chosen one is added to it.
std::string uniqueIn(std::set<std::string>& taken, std::string_view base, std::string_view ext);

// A name as messages show it: one trailing ".jotwick" removed.
std::string displayName(std::string_view name);

}  // namespace store
