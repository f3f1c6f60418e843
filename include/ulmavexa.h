/* ulmavexa: network-diagnostics library.
 *
 * Thirteen C exports, declared in the order of their ordinals (1 to 13).
 * Every text is a NUL-terminated 8-bit string owned by the caller and read
 * during the call only; output buffers are owned by the caller.
 */
#ifndef ULMAVEXA_H
#define ULMAVEXA_H

#include <stdint.h>

/* ULMAVEXA_VERSION_MAJOR, _MINOR, _PATCH and _STRING, made by the build. */
#include "ulmavexa_version.h"

#if defined(_WIN32)
#define QVRX_CALL __cdecl
#else
#define QVRX_CALL
#endif

#if defined(ULMAVEXA_BUILDING) && !defined(_WIN32)
#define QVRX_API __attribute__((visibility("default")))
#else
#define QVRX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the log family: QVRXInitLog, QVRXWriteLog, QVRXSeekLogFileToEnd,
 * QVRXSetLogLevel (which never fails). */
#define QVRX_LOG_OK 0
#define QVRX_LOG_FAILED 1
/* Results of QVRXCloseLog. */
#define QVRX_CLOSE_OK 0
#define QVRX_CLOSE_FAILED (-1)
/* Results of QVRXLogFileContents. */
#define QVRX_DUMP_OK 0
#define QVRX_DUMP_FAILED 1
/* Results of QVRXGetAdapterInfo. */
#define QVRX_ADAPTER_OK 0
#define QVRX_ADAPTER_FAILED (-1)
/* QVRXDumpAdapterInfo returns 0, or the command's non-zero status; -1 when no
 * command interpreter could be started. */
#define QVRX_ADAPTER_DUMP_OK 0
#define QVRX_ADAPTER_DUMP_NO_INTERPRETER (-1)
/* Results of QVRXIsFirewallEnabled. */
#define QVRX_FIREWALL_ENABLED 1
#define QVRX_FIREWALL_DISABLED 0
#define QVRX_FIREWALL_FAILED (-1)
/* QVRXSendMessage and QVRXReceiveMessage return a byte count, or this. */
#define QVRX_UDP_FAILED (-1)
/* Results of QVRXGetLocalPortStatus. */
#define QVRX_PORT_BINDABLE 1
#define QVRX_PORT_NOT_BINDABLE 0
#define QVRX_PORT_FAILED (-1)
/* Results of QVRXPing; there is no code 1. */
#define QVRX_PING_OK 0
#define QVRX_PING_NO_ECHO_LIBRARY 2
#define QVRX_PING_UNRESOLVED 3
#define QVRX_PING_NO_ENTRY_POINTS 4
#define QVRX_PING_NO_HANDLE 5
#define QVRX_PING_NO_BUFFER 6
#define QVRX_PING_NO_REPLY 7
#define QVRX_PING_NO_SOCKETS 255

/* The level below which entries are dropped while the log level holds it,
 * and which also keeps the log from being created. */
#define QVRX_LOG_LEVEL_OFF 0xFFFF

/*  1 */ QVRX_API int32_t QVRX_CALL QVRXGetAdapterInfo(int32_t step, char* addressText,
                                                       char* gatewayText, void* reserved,
                                                       char* adapterLabel, int32_t* dhcpEnabled);
/*  2 */ QVRX_API int32_t QVRX_CALL QVRXIsFirewallEnabled(void);
/*  3 */ QVRX_API int32_t QVRX_CALL QVRXPing(const char* host, uint32_t* roundTrip);
/*  4 */ QVRX_API int32_t QVRX_CALL QVRXSendMessage(const char* message, const char* address,
                                                    uint32_t port, uint32_t bindFlag);
/*  5 */ QVRX_API int32_t QVRX_CALL QVRXReceiveMessage(uint32_t unused, uint32_t port,
                                                       int32_t timeout, char* buffer,
                                                       int32_t* length);
/*  6 */ QVRX_API int32_t QVRX_CALL QVRXGetLocalPortStatus(uint32_t port);
/*  7 */ QVRX_API int32_t QVRX_CALL QVRXInitLog(void);
/*  8 */ QVRX_API int32_t QVRX_CALL QVRXWriteLog(int32_t level, const char* message,
                                                 const char* moduleName, const char* moduleVersion);
/*  9 */ QVRX_API int32_t QVRX_CALL QVRXSeekLogFileToEnd(void);
/* 10 */ QVRX_API int32_t QVRX_CALL QVRXSetLogLevel(int32_t level);
/* 11 */ QVRX_API int32_t QVRX_CALL QVRXCloseLog(void);
/* 12 */ QVRX_API int32_t QVRX_CALL QVRXLogFileContents(const char* fileName);
/* 13 */ QVRX_API int32_t QVRX_CALL QVRXDumpAdapterInfo(void);

#ifdef __cplusplus
}
#endif

#endif /* ULMAVEXA_H */
