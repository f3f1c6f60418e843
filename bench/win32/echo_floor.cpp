// One echo by hand on Windows, what each echo must do: the sockets library
// started and stopped, ICMP.DLL loaded and freed, the name resolved, an
// echo handle opened, one echo of 64 bytes sent and its reply awaited, the
// handle closed. The reply lands in a buffer on the stack.
#include <winsock2.h>

#include <windows.h>

#include <cstring>

#include "echo_floor.h"

namespace bench {
namespace {

using CreateFileProc = HANDLE(WINAPI*)();
using CloseHandleProc = BOOL(WINAPI*)(HANDLE);
using SendEchoProc = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, void*, LPVOID, DWORD, DWORD);

}  // namespace

const char* echoFloorCalls() {
    return "WSAStartup, LoadLibraryA ICMP.DLL, gethostbyname, GetProcAddress x3, IcmpCreateFile, "
           "IcmpSendEcho, IcmpCloseHandle, FreeLibrary, WSACleanup";
}

bool echoOnce(const char* host) {
    WSADATA information;
    if (WSAStartup(0x0101, &information) != 0) return false;
    bool answered = false;
    if (HMODULE icmp = LoadLibraryA("ICMP.DLL")) {
        const hostent* entry = gethostbyname(host);
        const auto create = reinterpret_cast<CreateFileProc>(
            reinterpret_cast<void*>(GetProcAddress(icmp, "IcmpCreateFile")));
        const auto closeEcho = reinterpret_cast<CloseHandleProc>(
            reinterpret_cast<void*>(GetProcAddress(icmp, "IcmpCloseHandle")));
        const auto send = reinterpret_cast<SendEchoProc>(
            reinterpret_cast<void*>(GetProcAddress(icmp, "IcmpSendEcho")));
        if (entry && entry->h_addr_list[0] && create && closeEcho && send) {
            ULONG destination;
            std::memcpy(&destination, entry->h_addr_list[0], sizeof destination);
            const HANDLE echo = create();
            if (echo != INVALID_HANDLE_VALUE) {
                char request[64];
                std::memset(request, 0xAA, sizeof request);
                alignas(8) char reply[128];
                answered = send(echo, destination, request, sizeof request, nullptr, reply,
                                sizeof reply, 5000) > 0;
                closeEcho(echo);
            }
        }
        FreeLibrary(icmp);
    }
    WSACleanup();
    return answered;
}

}  // namespace bench
