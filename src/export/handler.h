// "/api/export": a notebook's folder as a zip archive, streamed, or its pages for reading;
// with a `file`, one page for reading. Expects to be wrapped by core::requireAuth.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

namespace notebook_export {

void handleExport(http::Request& req, http::Response& res);

// The Content-Disposition value that offers `fileName` for saving: a plain ASCII name,
// and the exact name in the RFC 5987 form when it holds other characters.
std::string attachmentHeader(std::string_view fileName);

}  // namespace notebook_export
