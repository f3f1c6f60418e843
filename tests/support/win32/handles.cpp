// Open handles of the process, from the system's list of every process's
// handles: Wine's GetProcessHandleCount always says 0, and Windows' own
// count is only taken where the list cannot be had.
#include <windows.h>

#include <vector>

#include "handles.h"

namespace uvx::test {
namespace {

// SYSTEM_HANDLE_INFORMATION_EX and its entries, which the SDK leaves out.
struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

int countInSystemList() {
    const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<char> room(1 << 16);
    LONG status = kInfoLengthMismatch;
    while (status == kInfoLengthMismatch && room.size() < (1u << 28)) {
        ULONG needed = 0;
        status = query(kSystemExtendedHandleInformation, room.data(),
                       static_cast<ULONG>(room.size()), &needed);
        if (status == kInfoLengthMismatch)
            room.resize(needed > room.size() ? needed * 2 : room.size() * 2);
    }
    if (status < 0) return -1;
    const auto* list = reinterpret_cast<const HandleList*>(room.data());
    const ULONG_PTR self = GetCurrentProcessId();
    int count = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].processId == self) ++count;
    return count;
}

}  // namespace

int openHandleCount() {
    const int listed = countInSystemList();
    if (listed > 0) return listed;
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

}  // namespace uvx::test
