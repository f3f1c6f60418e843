// What the host tests read of the system beside the library, one file per
// target (win32/, posix/).
#pragma once

#include <string>

namespace uvx::test {

// A value under the current user's registry hive, its bytes as stored;
// empty when it cannot be read.
std::string readRegistryValue(const std::string& key, const std::string& valueName);

// The command line that prints the machine's full IP configuration.
std::string configurationToolCommand();

}  // namespace uvx::test
