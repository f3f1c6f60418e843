// The DLL's entry routine. With MinGW the C runtime's streams are shared
// with the host, which does not close them when the DLL goes, so closing
// a log stream still open is the library's own job at process detach.
#include <windows.h>

#include "frame/unload.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null `reserved` means the process is ending.
    if (reason == DLL_PROCESS_DETACH) uvx::unloadLibrary(reserved != nullptr);
    return TRUE;
}
