// Copying a whole text file into the diagnostic log, between two markers,
// through the log's own stream.
#pragma once

#include <cstdint>

namespace uvx {

// 0 when the file was opened and copied (or creation is switched off and
// nothing was written); 1 when the log cannot be created or reopened, the
// file cannot be opened, or the copy failed partway (the end marker is
// still written then).
int32_t logFileContents(const char* fileName);

}  // namespace uvx
