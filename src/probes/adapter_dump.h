// The machine's full IP configuration, as the system's configuration tool
// prints it, copied into the diagnostic log.
#pragma once

#include <cstdint>

namespace uvx {

// The command's status: 0 when it succeeded (its output was then copied and
// the temporary file deleted, whatever the copy gave); -1 when no
// interpreter could be started or its status could not be had (the file is
// deleted), or the tool cannot be located; 1 when the temporary file cannot
// be made (nothing is run); otherwise the interpreter's exit status with
// nothing copied or deleted.
int32_t dumpAdapterInfo();

}  // namespace uvx
