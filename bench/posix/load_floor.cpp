// dlopen with RTLD_NOW, as the hosts' loader opens the library, and dlclose.
#include <dlfcn.h>

#include "load_floor.h"

namespace bench {

bool loadAndUnload(const char* fileName) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    dlclose(library);
    return true;
}

bool holdSystemLibraries() { return false; }

}  // namespace bench
