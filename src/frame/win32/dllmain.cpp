// The DLL's entry routine. With MinGW the C runtime's streams are shared
// with the host, which does not close them when the DLL goes, so closing
// a log stream still open is the library's own job at process detach.
#include <windows.h>

#include "log/log.h"
#include "probes/adapter_walk.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null `reserved` means the process is ending: the runtime may
    // already have shut its streams down, so flush only.
    if (reason != DLL_PROCESS_DETACH) return TRUE;
    uvx::logUnload(reserved != nullptr);
    // Freed with the library; a process that is ending takes its heap along.
    if (!reserved) uvx::adapterWalkUnload();
    return TRUE;
}
