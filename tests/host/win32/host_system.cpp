// The registry and ipconfig.exe of the system directory.
#include <windows.h>

#include "host_system.h"

namespace uvx::test {

std::string readRegistryValue(const std::string& key, const std::string& valueName) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return "";
    // A longer value fails with ERROR_MORE_DATA and so reads as empty.
    BYTE data[1024] = {};
    DWORD size = sizeof data;
    const LONG status = RegQueryValueExA(opened, valueName.c_str(), nullptr, nullptr, data, &size);
    RegCloseKey(opened);
    // Taking the size that was read keeps embedded zero bytes, such as a record's padding.
    return status == ERROR_SUCCESS ? std::string(reinterpret_cast<const char*>(data), size) : "";
}

std::string configurationToolCommand() {
    char directory[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(directory, sizeof directory);
    // A buffer too small yields the size needed, terminating zero included, which the second test
    // catches.
    if (length == 0 || length >= sizeof directory) return "";
    return "\"" + std::string(directory) + "\\ipconfig.exe\" /all";
}

}  // namespace uvx::test
