// The adapter walk: a restart call fetches the adapter list and delivers its
// first adapter, stepping calls move forward through the list held.
#pragma once

#include <cstdint>

namespace uvx {

// QVRXGetAdapterInfo.
int32_t adapterWalk(int32_t step, char* addressText, char* gatewayText, void* reserved,
                    char* adapterLabel, int32_t* dhcpEnabled);

// Releases the list held and arms the restart, as at load. A process that
// is ending takes its heap along: the list is then only forgotten.
void adapterWalkUnload(bool processEnding = false);

}  // namespace uvx
