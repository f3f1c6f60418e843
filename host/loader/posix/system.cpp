// dlopen and dlsym. Shared objects have no export ordinals.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace loader {

const bool kHasOrdinals = false;

namespace system {

// RTLD_NOW binds undefined symbols here, so a missing dependency fails the open and not a later
// call; RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
void* open(const char* fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

// dlerror() names the file itself.
std::string lastOpenError(const char*) {
    // Reading the message also clears it, so a second call without a new failure gives an empty
    // text.
    const char* reason = dlerror();
    return reason ? reason : "";
}

Proc findByName(void* handle, const char* name) {
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

Proc findByOrdinal(void*, uint16_t) { return nullptr; }

void close(void* handle) { dlclose(handle); }

bool hasDirectory(const std::string& fileName) { return fileName.find('/') != std::string::npos; }

std::string fullPath(const std::string& fileName) {
    // An absolute name stays as it is; "./a.so" in /opt becomes "/opt/./a.so".
    if (!fileName.empty() && fileName[0] == '/') return fileName;
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof directory)) return fileName;
    return std::string(directory) + "/" + fileName;
}

std::string searchOrder() {
    char program[PATH_MAX] = {};
    // readlink writes no terminating NUL, so the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string where = "the program's run path";
    if (length > 0) {
        std::string directory(program, static_cast<size_t>(length));
        directory.erase(directory.rfind('/'));
        where += " (the program lies in " + directory + ")";
    }
    return where + ", LD_LIBRARY_PATH, the ld.so cache, then /lib and /usr/lib";
}

namespace {

// "1.2.0" of "libulmavexa.so.1.2.0"; empty when the name has no such end.
std::string versionOfFileName(const std::string& path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const size_t suffix = name.find(".so.");
    if (suffix == std::string::npos) return "";
    // In "libulmavexa.so.1.2.0" the suffix starts at 11, so the version is taken from 15: "1.2.0".
    // A tail such as "1.debug" fails the digits-and-dots test below.
    std::string version = name.substr(suffix + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return "";
    return version;
}

}  // namespace

FileIdentity identify(void* handle) {
    FileIdentity identity;
    link_map* map = nullptr;
    // The main program's entry has an empty name; it leaves all four texts empty.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return identity;
    identity.path = fullPath(map->l_name);
    // With a null buffer realpath allocates the result, hence the free below, which accepts null
    // too. If resolving fails, the unresolved path stands in.
    char* resolved = realpath(identity.path.c_str(), nullptr);
    identity.file = resolved ? resolved : identity.path;
    std::free(resolved);
    // The file a link chain ends at carries the whole version (.so.1.2.0);
    // the name loaded may carry part of it (.so.1).
    for (const std::string* name : {&identity.file, &identity.path}) {
        identity.version = versionOfFileName(*name);
        if (!identity.version.empty()) {
            identity.versionSource = "file name";
            break;
        }
    }
    return identity;
}

}  // namespace system
}  // namespace loader
