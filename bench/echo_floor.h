// echobench's floor: one echo to a named host with the system's own calls,
// one file per target (win32/, posix/).
#pragma once

namespace bench {

// Everything one echo takes where it is done by hand: the name resolved, an
// echo sent and its reply awaited, all that was opened closed again. True
// when the reply came.
bool echoOnce(const char* host);

// What the floor does, for the report.
const char* echoFloorCalls();

}  // namespace bench
