#include "net/echo.h"

#include <cstring>

#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

constexpr uint32_t kFailedRoundTrip = 255;

constexpr uint16_t kRequestSize = 64;
constexpr uint8_t kRequestByte = 0xAA;
constexpr uint32_t kTimeoutMs = 5000;
// One reply record, the echoed request and the 8 bytes of an ICMP error
// message: the room the echo call documents it needs.
constexpr uint32_t kReplyBufferSize = sizeof(EchoReply) + kRequestSize + 8;

// The echo itself, with the handle open: the reply buffer is had, the
// request sent and the first reply read; the buffer is freed before
// returning.
int32_t sendOneEcho(IcmpSendEchoProc sendEcho, EchoHandle handle, uint32_t destination,
                    uint32_t* roundTrip) {
    uint8_t request[kRequestSize];
    std::memset(request, kRequestByte, sizeof request);
    void* reply = platform.GlobalAlloc(kGmemZeroInit, kReplyBufferSize);
    if (!reply) return QVRX_PING_NO_BUFFER;
    int32_t code = QVRX_PING_NO_REPLY;
    if (sendEcho(handle, destination, request, kRequestSize, nullptr, reply, kReplyBufferSize,
                 kTimeoutMs) != 0) {
        EchoReply first;
        std::memcpy(&first, reply, sizeof first);
        // A stored error report (unreachable, time exceeded) is no answer.
        if (first.status == kIpSuccess) {
            *roundTrip = first.roundTripTime;
            code = QVRX_PING_OK;
        }
    }
    platform.GlobalFree(reply);
    return code;
}

// With the echo library loaded: the host resolved, the entry points found
// and a handle opened for the echo; the handle is closed before returning.
int32_t resolveAndEcho(LibraryHandle library, const char* host, uint32_t* roundTrip) {
    const HostEntry* entry = platform.gethostbyname(host);
    if (!entry || !entry->addressList || !entry->addressList[0]) return QVRX_PING_UNRESOLVED;
    // Read now: the entry lasts only until the next resolver call.
    uint32_t destination;
    std::memcpy(&destination, entry->addressList[0], sizeof destination);

    const auto createFile =
        reinterpret_cast<IcmpCreateFileProc>(platform.GetProcAddress(library, "IcmpCreateFile"));
    const auto closeHandle =
        reinterpret_cast<IcmpCloseHandleProc>(platform.GetProcAddress(library, "IcmpCloseHandle"));
    const auto sendEcho =
        reinterpret_cast<IcmpSendEchoProc>(platform.GetProcAddress(library, "IcmpSendEcho"));
    if (!createFile || !closeHandle || !sendEcho) return QVRX_PING_NO_ENTRY_POINTS;

    const EchoHandle handle = createFile();
    if (handle == invalidEchoHandle()) return QVRX_PING_NO_HANDLE;
    const int32_t code = sendOneEcho(sendEcho, handle, destination, roundTrip);
    closeHandle(handle);
    return code;
}

// Everything between the sockets library's start and clean-up: 0 with
// `*roundTrip` written, or 2 to 7 with it untouched.
int32_t pingHost(const char* host, uint32_t* roundTrip) {
    const LibraryHandle library = platform.LoadLibraryA("ICMP.DLL");
    if (!library) return QVRX_PING_NO_ECHO_LIBRARY;
    const int32_t code = resolveAndEcho(library, host, roundTrip);
    platform.FreeLibrary(library);
    return code;
}

}  // namespace

int32_t echoPing(const char* host, uint32_t* roundTrip) {
    uint32_t localRoundTrip = kFailedRoundTrip;
    if (platform.WSAStartup(kSocketsVersion11) != 0) return QVRX_PING_NO_SOCKETS;
    const int32_t code = pingHost(host, &localRoundTrip);
    platform.WSACleanup();
    *roundTrip = localRoundTrip;
    return code;
}

}  // namespace uvx
