// walkbench's floor: the system's adapter list fetched with the system's own
// calls, one file per target (win32/, posix/).
#pragma once

namespace bench {

// The least a walk's restart needs of the system: natively one getifaddrs
// (and freeifaddrs); on Windows the two GetAdaptersInfo calls a restart
// makes, the first into a block of one record (which tells the size), the
// second into a block big enough. False when the system fails.
bool fetchAdapterList();

// What the floor does, for the report.
const char* adapterListCalls();

}  // namespace bench
