#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

Result<SharedLibrary> SharedLibrary::load(const std::string& name) {
    HMODULE module = ::LoadLibraryW(win::widen(name).c_str());
    if (!module) return makeError("cannot load " + name + ": " + win::errorText(::GetLastError()));
    return SharedLibrary(module);
}

void* SharedLibrary::function(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform
