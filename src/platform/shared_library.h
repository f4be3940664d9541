// A shared library loaded when first needed rather than at start-up: a program that links
// a library with a large tree of its own (an HTTPS client) loads that tree only for the
// feature that uses it.
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

class SharedLibrary {
  public:
    // Loads the library of that file name (as the system finds libraries); it stays loaded
    // until the program ends.
    static Result<SharedLibrary> load(const std::string& name);
    // The address of the named function; nothing when the library has none.
    void* function(const char* name) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
