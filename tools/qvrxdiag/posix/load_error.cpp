// Why the last dlopen failed, in the loader's words.
#include <dlfcn.h>

#include "load_error.h"

namespace qvrxdiag {

std::string lastLoadError() {
    const char* reason = dlerror();
    return reason ? reason : "";
}

}  // namespace qvrxdiag
