// Copying a whole text file into the diagnostic log, between two markers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace uvx {

// 0 when the file was opened and copied (or creation is switched off and
// nothing was written); 1 when the log cannot be created or reopened, the
// file cannot be opened or is no regular disk file, or the copy failed
// partway (the end marker is still written then).
int32_t logFileContents(const char* fileName);

// The same for a file that is open already, read from its start (1 when
// it cannot be moved there); the caller keeps it open.
int32_t logOpenFileContents(FileHandle file);

}  // namespace uvx
