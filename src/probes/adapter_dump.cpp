#include "probes/adapter_dump.h"

#include <cstdio>
#include <cstring>

#include "log/dump.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

constexpr char kTemporaryFile[] = "qvrxtemp.dat";
constexpr uint32_t kDirectorySize = 261;  // MAX_PATH and its terminator

// The tool is named by its full path in the system's directory: a bare name
// would be looked up in the current directory first, so any file of that
// name there would run in its place.
bool buildCommand(char* command, std::size_t size) {
    char directory[kDirectorySize] = {};
    const uint32_t length = platform.GetSystemDirectoryA(directory, kDirectorySize);
    if (length == 0 || length >= kDirectorySize) return false;
    const char separator[2] = {directory[length - 1] == kPathSeparator ? '\0' : kPathSeparator,
                               '\0'};
    const int written =
        std::snprintf(command, size, "\"%s%s%s\" %s > %s", directory, separator, kConfigurationTool,
                      kConfigurationToolSwitches, kTemporaryFile);
    return written > 0 && static_cast<std::size_t>(written) < size;
}

}  // namespace

int32_t dumpAdapterInfo() {
    char command[kDirectorySize + 128];
    // Without its full path the tool is not run at all, as without an interpreter.
    if (!buildCommand(command, sizeof command)) return QVRX_ADAPTER_DUMP_NO_INTERPRETER;
    const int32_t status = platform.system(command);
    if (status != QVRX_ADAPTER_DUMP_OK) return status;
    logFileContents(kTemporaryFile);  // reports its own failures
    platform.DeleteFileA(kTemporaryFile);
    return QVRX_ADAPTER_DUMP_OK;
}

}  // namespace uvx
