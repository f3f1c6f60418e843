// One ICMP echo to a named host and its round trip in milliseconds.
#pragma once

#include <cstdint>

namespace uvx {

// 0 and the round trip stored; 2 to 7 for the step that failed, with 255
// stored; 255 when the sockets library did not start, nothing stored.
int32_t echoPing(const char* host, uint32_t* roundTrip);

}  // namespace uvx
