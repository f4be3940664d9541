#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

Result<SharedLibrary> SharedLibrary::load(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return makeError("cannot load " + name + (why ? ": " + std::string(why) : std::string()));
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::function(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace platform
