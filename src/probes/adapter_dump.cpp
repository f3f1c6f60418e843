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

// The status an interpreter gives for an output file it cannot make: the
// command is not run then.
constexpr int32_t kOutputNotMade = 1;

// The tool is named by its full path in the system's directory: a bare name
// would be looked up in the current directory first, so any file of that
// name there would run in its place.
bool buildCommand(char* command, std::size_t size) {
    char directory[kDirectorySize] = {};
    const uint32_t length = platform.GetSystemDirectoryA(directory, kDirectorySize);
    if (length == 0 || length >= kDirectorySize) return false;
    const char separator[2] = {directory[length - 1] == kPathSeparator ? '\0' : kPathSeparator,
                               '\0'};
    const int written = std::snprintf(command, size, "\"%s%s%s\" %s", directory, separator,
                                      kConfigurationTool, kConfigurationToolSwitches);
    return written > 0 && static_cast<std::size_t>(written) < size;
}

}  // namespace

// The library makes the temporary file itself and hands it to the
// interpreter as the tool's output, instead of a redirection that would
// follow whatever link stands at the name.
int32_t dumpAdapterInfo() {
    char command[kDirectorySize + 128];
    // Without its full path the tool is not run at all, as without an interpreter.
    if (!buildCommand(command, sizeof command)) return QVRX_ADAPTER_DUMP_NO_INTERPRETER;
    const FileHandle output = platform.openFile(kTemporaryFile, kFileRead | kFileWrite | kFileNew);
    if (output == kNoFile) return kOutputNotMade;
    const int32_t status = platform.runCommand(command, output);
    if (status == QVRX_ADAPTER_DUMP_OK) logOpenFileContents(output);  // reports its own failures
    platform.closeFile(output);
    // A status the interpreter reported leaves the tool's output for a look;
    // after a copy, or with no status at all, the file goes.
    if (status == QVRX_ADAPTER_DUMP_OK || status == QVRX_ADAPTER_DUMP_NO_INTERPRETER)
        platform.DeleteFileA(kTemporaryFile);
    return status;
}

}  // namespace uvx
