// loadbench's second floor on Windows: a library with nothing of its own
// that imports the system DLLs the library imports (one call of each,
// never made), to show what loading those costs.
#include <winsock2.h>

#include <iphlpapi.h>
#include <objbase.h>
#include <windows.h>

extern "C" __declspec(dllexport) void importsLibraryNeverCalled() {
    ULONG size = 0;
    GetAdaptersInfo(nullptr, &size);
    WSACleanup();
    CoUninitialize();
    RegCloseKey(nullptr);
}
