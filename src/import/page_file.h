// Turning a OneNote page into a page file whose document lists the page's ink, pictures and
// text boxes in page units.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "onenote/model.h"

namespace onenote_import {

// What an import leaves out, by description, with counts; shared by all pages of one import.
using LeftOut = std::map<std::string, int>;

inline constexpr const char* kUnshownPictures =
    "pictures in a format Skeinfold can't show (such as EMF or TIFF)";
inline constexpr const char* kDamagedItems = "damaged items";
inline constexpr const char* kLargeAttachments = "attached files larger than 50 MB";

struct PageFile {
    std::string bytes;
    int strokes = 0;
    int images = 0;
    int files = 0;               // attached files it holds
    bool printoutShown = false;  // a printout picture of the page shows the printed document
};

// The page's "strokes.json" document, with the counts of what it holds. EMF pictures are
// drawn as PNG pictures where the build can (metafile/emf.h); a printout picture that cannot
// be shown leaves a text box that says so in its place.
struct PageDocument {
    std::string json;
    int strokes = 0;
    int images = 0;
    int files = 0;  // attached files it holds
    bool printoutShown = false;
};

// What a page says in place of a printout picture it cannot show, `name` being the picture's.
inline constexpr const char* kUnshownPrintout = "This printout could not be shown: ";
// ... and its line after that when the printed document is attached as a PDF, which then
// becomes a subpage of the page.
inline constexpr const char* kPrintoutPdf =
    "The printed document is attached as a PDF: see the subpage of this page.";
PageDocument pageDocument(const onenote::Page& page, LeftOut& leftOut);

// The page file of a page. Elements that cannot be written (a picture format the
// application can't show, numbers that are not finite) are left out and counted in leftOut.
Result<PageFile> buildJotwick(const onenote::Page& page, LeftOut& leftOut);

// A file name's extension from its last dot after the last slash or backslash; "" when none.
std::string_view fileExtension(std::string_view name);
// PDFs are written beside the page; other attached files go into the page file itself.
bool isPdfAttachment(const onenote::Attachment& file);

// Two-decimal rounding, halves away from zero.
double round2(double v);
// The JSON text of a value that round2 gave back, as the JSON writer's shortest form writes it,
// written into `buffer`; none for values it does not cover (then the writer's form applies).
// Much quicker than the writer's general search, for the many points of ink.
std::optional<std::string_view> hundredthsText(double v, std::span<char, 16> buffer);

}  // namespace onenote_import
