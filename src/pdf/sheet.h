// Drawing one sheet of a page document onto a cairo context, in page units (220 to the
// inch, as the app lays pages out): ink strokes as paths, text boxes as text, pictures.
#pragma once

#include <cairo.h>

#include "json/document.h"

namespace pdf {

// Page units per inch and the size of a sheet, as the app has them (web/src/geometry.js).
inline constexpr double kUnitsPerInch = 220, kSheetWidth = 3600, kSheetHeight = 3800;
// PDF points per page unit.
inline constexpr double kPointsPerUnit = 72.0 / kUnitsPerInch;

// Draws the elements of `sheet` (an array of elements; anything else draws nothing).
// Elements it cannot read are passed over.
void drawSheet(cairo_t* cr, const json::Value& sheet);

// Draws `lines` of text from (x, y) down, `size` units high each.
void drawLines(cairo_t* cr, double x, double y, double size, std::string_view text);

}  // namespace pdf
