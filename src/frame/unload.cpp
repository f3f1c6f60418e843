/*
 * Unloads the log first and the platform last, since closing the log still calls through
 * `platform`.
 */
#include "frame/unload.h"

#include "log/log.h"
#include "net/udp.h"
#include "platform/platform.h"
#include "probes/adapter_walk.h"

namespace uvx {

void unloadLibrary(bool processEnding) {
    logUnload(processEnding);
    adapterWalkUnload(processEnding);
    udpUnload();
    platformUnload();
}

}  // namespace uvx
