// The thirteen exports. Each hands its call to the family that owns it;
// families still to be built answer with their failure result.
#include "ulmavexa.h"

#include "log/log.h"
#include "probes/adapter_walk.h"
#include "probes/firewall.h"

extern "C" {

int32_t QVRX_CALL QVRXGetAdapterInfo(int32_t step, char* addressText, char* gatewayText,
                                     void* reserved, char* adapterLabel, int32_t* dhcpEnabled) {
    return uvx::adapterWalk(step, addressText, gatewayText, reserved, adapterLabel, dhcpEnabled);
}

int32_t QVRX_CALL QVRXIsFirewallEnabled(void) { return uvx::firewallQuery(); }

int32_t QVRX_CALL QVRXPing(const char*, uint32_t* roundTrip) {
    *roundTrip = 255;  // what every failing step leaves behind
    return QVRX_PING_NO_ECHO_LIBRARY;  // echo not built yet
}

int32_t QVRX_CALL QVRXSendMessage(const char*, const char*, uint32_t, uint32_t) {
    return QVRX_UDP_FAILED;  // UDP not built yet
}

int32_t QVRX_CALL QVRXReceiveMessage(uint32_t, uint32_t, int32_t, char*, int32_t*) {
    return QVRX_UDP_FAILED;  // UDP not built yet
}

int32_t QVRX_CALL QVRXGetLocalPortStatus(uint32_t) {
    return QVRX_PORT_FAILED;  // port probe not built yet
}

int32_t QVRX_CALL QVRXInitLog(void) { return uvx::logInit(); }

int32_t QVRX_CALL QVRXWriteLog(int32_t level, const char* message, const char* moduleName,
                               const char* moduleVersion) {
    return uvx::logWrite(level, message, moduleName, moduleVersion);
}

int32_t QVRX_CALL QVRXSeekLogFileToEnd(void) { return uvx::logSeekToEnd(); }

int32_t QVRX_CALL QVRXSetLogLevel(int32_t level) { return uvx::logSetLevel(level); }

int32_t QVRX_CALL QVRXCloseLog(void) { return uvx::logClose(); }

int32_t QVRX_CALL QVRXLogFileContents(const char*) {
    return QVRX_DUMP_FAILED;  // file dump not built yet
}

int32_t QVRX_CALL QVRXDumpAdapterInfo(void) {
    return QVRX_ADAPTER_DUMP_NO_INTERPRETER;  // configuration dump not built yet
}

}  // extern "C"
