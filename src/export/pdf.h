// "/api/export?format=pdf": a notebook, or one page or PDF of it, as one PDF document.
#pragma once

#include "http/message.h"

namespace notebook_export {

// With `notebook` alone, every page and PDF of the notebook in the order the store shows
// them; with `section` and `file`, that page or PDF alone (docs/export.md).
void exportPdf(http::Request& req, http::Response& res);

}  // namespace notebook_export
