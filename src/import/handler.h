// "/api/import-onenote": a OneNote upload turned into notebooks of the store.
#pragma once

#include "http/message.h"

namespace onenote_import {

void handleImportOneNote(http::Request& req, http::Response& res);

}  // namespace onenote_import
