// The thirteen exports. Each hands its call to the family that owns it.
#include "ulmavexa.h"

#include "log/dump.h"
#include "log/log.h"
#include "net/echo.h"
#include "net/udp.h"
#include "probes/adapter_dump.h"
#include "probes/adapter_walk.h"
#include "probes/firewall.h"

extern "C" {

// Arguments pass on unchanged here and below, so null pointers and odd values reach the family's
// function as the caller gave them.
int32_t QVRX_CALL QVRXGetAdapterInfo(int32_t step, char* addressText, char* gatewayText,
                                     void* reserved, char* adapterLabel, int32_t* dhcpEnabled) {
    return uvx::adapterWalk(step, addressText, gatewayText, reserved, adapterLabel, dhcpEnabled);
}

int32_t QVRX_CALL QVRXIsFirewallEnabled(void) { return uvx::firewallQuery(); }

// The return value is a status code; the time goes out through `roundTrip`.
int32_t QVRX_CALL QVRXPing(const char* host, uint32_t* roundTrip) {
    return uvx::echoPing(host, roundTrip);
}

// `port` stays 32 bits wide on the way through, so a value above 65535 is not cut here.
int32_t QVRX_CALL QVRXSendMessage(const char* message, const char* address, uint32_t port,
                                  uint32_t bindFlag) {
    return uvx::udpSend(message, address, port, bindFlag);
}

// The first argument is never read.
int32_t QVRX_CALL QVRXReceiveMessage(uint32_t, uint32_t port, int32_t timeout, char* buffer,
                                     int32_t* length) {
    // The unnamed parameter must stay in the signature: callers pass five arguments, and removing
    // it would shift the other four.
    return uvx::udpReceive(port, timeout, buffer, length);
}

int32_t QVRX_CALL QVRXGetLocalPortStatus(uint32_t port) { return uvx::udpPortStatus(port); }

int32_t QVRX_CALL QVRXInitLog(void) { return uvx::logInit(); }

// The order of the four arguments is part of the C interface; three are texts, so the compiler
// would not notice a swap.
int32_t QVRX_CALL QVRXWriteLog(int32_t level, const char* message, const char* moduleName,
                               const char* moduleVersion) {
    return uvx::logWrite(level, message, moduleName, moduleVersion);
}

int32_t QVRX_CALL QVRXSeekLogFileToEnd(void) { return uvx::logSeekToEnd(); }

int32_t QVRX_CALL QVRXSetLogLevel(int32_t level) { return uvx::logSetLevel(level); }

int32_t QVRX_CALL QVRXCloseLog(void) { return uvx::logClose(); }

int32_t QVRX_CALL QVRXLogFileContents(const char* fileName) {
    return uvx::logFileContents(fileName);
}

// The result may be a command's own status, so callers should compare with 0 and not only with -1.
int32_t QVRX_CALL QVRXDumpAdapterInfo(void) { return uvx::dumpAdapterInfo(); }

}  // extern "C"
