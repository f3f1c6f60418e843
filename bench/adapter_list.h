// walkbench's floor: the system's adapter list fetched with one direct call,
// one file per target (win32/, posix/).
#pragma once

namespace bench {

// One fetch of the whole list, released again; false when the system fails.
// The first call also finds out how much room the list takes, so it belongs
// outside the timing.
bool fetchAdapterList();

}  // namespace bench
