// The library's registry on Linux is a file per value under the user's
// configuration directory (see the README); the configuration tool is ip.
#include <cstdlib>

#include "files.h"
#include "host_system.h"

namespace uvx::test {

std::string readRegistryValue(const std::string& key, const std::string& valueName) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string path;
    if (config && config[0] == '/')
        path = config;
    else if (home && home[0] == '/')
        path = std::string(home) + "/.config";
    else
        return "";
    path += "/ulmavexa/registry/HKEY_CURRENT_USER/" + key + "/" + valueName;
    for (char& c : path)
        if (c == '\\') c = '/';
    return readFile(path);
}

std::string configurationToolCommand() { return "ip address show"; }

}  // namespace uvx::test
