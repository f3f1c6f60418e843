// dlopen with RTLD_NOW, as the hosts' loader opens the library, and dlclose.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "load_floor.h"

namespace bench {

bool loadAndUnload(const char* fileName) {
    // RTLD_NOW resolves every function symbol before dlopen returns, so an unresolved one gives
    // false here.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    dlclose(library);
    return true;
}

bool holdSystemLibraries() { return false; }

std::string loadedFile(const char* fileName) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return "";
    link_map* map = nullptr;
    std::string path;
    // The string behind l_name belongs to the loader, so it is copied before dlclose can free it.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map) path = map->l_name;
    dlclose(library);
    return path;
}

std::string inWorkingDirectory(const std::string& name) {
    char directory[PATH_MAX];
    // If getcwd fails, the name comes back unchanged, still relative.
    return getcwd(directory, sizeof directory) ? std::string(directory) + "/" + name : name;
}

}  // namespace bench
