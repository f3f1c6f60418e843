// peerbench's floor: a plain UDP echo loop with the system's own calls,
// each datagram sent straight back to where it came from.
#pragma once

namespace bench {

// Echoes every datagram that `fd` (a bound UDP socket) receives until the
// process is ended.
[[noreturn]] void udpEchoLoop(int fd);

// What the floor does, for the report.
const char* udpEchoFloorCalls();

}  // namespace bench
