// "/api/import-onenote": a OneNote upload turned into notebooks of the store.
#pragma once

#include "http/message.h"

namespace onenote_import {

void handleImportOneNote(http::Request& req, http::Response& res);

// Imports that run at once. Each holds its upload and what it unpacks in memory, so a
// further upload is answered 503 before its body is read.
inline constexpr int kImportsAtOnce = 2;

// One of those places, held while it lives; taken() is false when all were in use.
class ImportSlot {
  public:
    ImportSlot();
    ~ImportSlot();
    ImportSlot(const ImportSlot&) = delete;
    ImportSlot& operator=(const ImportSlot&) = delete;
    bool taken() const { return taken_; }

  private:
    bool taken_ = false;
};

}  // namespace onenote_import
