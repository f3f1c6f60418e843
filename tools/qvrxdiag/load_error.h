// Why the system's loader refused a library, in the system's own words.
#pragma once

#include <string>

namespace qvrxdiag {

// To be called right after a failed load; empty when the system gives no
// reason.
std::string lastLoadError();

}  // namespace qvrxdiag
