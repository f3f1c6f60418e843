// LoadLibraryA and FreeLibrary; the system DLLs the library imports.
#include <windows.h>

#include <initializer_list>

#include "load_floor.h"

namespace bench {

bool loadAndUnload(const char* fileName) {
    const HMODULE library = LoadLibraryA(fileName);
    if (!library) return false;
    FreeLibrary(library);
    return true;
}

bool holdSystemLibraries() {
    bool all = true;
    // The handles are never freed, so these DLLs stay loaded and later loadAndUnload calls don't
    // pay for them. The load stands before && so that one failure doesn't skip the rest.
    for (const char* name : {"ADVAPI32.dll", "IPHLPAPI.DLL", "ole32.dll", "WS2_32.dll"})
        all = LoadLibraryA(name) != nullptr && all;
    return all;
}

std::string loadedFile(const char* fileName) {
    const HMODULE library = LoadLibraryA(fileName);
    if (!library) return "";
    char path[MAX_PATH];
    // Asked before FreeLibrary, after which the handle may no longer be valid.
    const DWORD length = GetModuleFileNameA(library, path, sizeof path);
    FreeLibrary(library);
    return length > 0 && length < sizeof path ? std::string(path, length) : "";
}

std::string inWorkingDirectory(const std::string& name) {
    char directory[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // With too small a buffer the call returns the size needed, so 260 or more means no path was
    // written.
    return length > 0 && length < sizeof directory ? std::string(directory, length) + "\\" + name
                                                   : name;
}

}  // namespace bench
