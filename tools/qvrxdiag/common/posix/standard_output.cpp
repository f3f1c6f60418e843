#include "standard_output.h"

namespace qvrxdiag {

// The C library buffers whatever is no terminal.
void useBlocksOnStandardOutput() {}

}  // namespace qvrxdiag
