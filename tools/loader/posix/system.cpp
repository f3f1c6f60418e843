// dlopen and dlsym. Shared objects have no export ordinals.
#include <dlfcn.h>

#include "system.h"

namespace loader {

const bool kHasOrdinals = false;

namespace system {

void* open(const char* fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

std::string lastOpenError() {
    const char* reason = dlerror();
    return reason ? reason : "";
}

Proc findByName(void* handle, const char* name) {
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

Proc findByOrdinal(void*, uint16_t) { return nullptr; }

void close(void* handle) { dlclose(handle); }

}  // namespace system
}  // namespace loader
