#include "probes/adapter_dump.h"

#include <cstdio>
#include <cstring>

#include "log/dump.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

constexpr char kTemporaryFile[] = "qvrxtemp.dat";
constexpr uint32_t kDirectorySize = 261;                           // MAX_PATH and its terminator
constexpr std::size_t kMadeNameSize = sizeof kTemporaryFile + 24;  // ".4294967295-4294967295"
constexpr int kMadeNameAttempts = 8;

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

// The tool's output file, made exclusively under a name of the library's
// own beside the temporary file (the process's identifier and a count, a
// few names tried), so that nothing standing at a name is opened or
// removed. Its name is left in `name`.
FileHandle makeOutputFile(char (&name)[kMadeNameSize]) {
    static uint32_t made = 0;
    const uint32_t process = platform.GetCurrentProcessId();
    for (int attempt = 0; attempt < kMadeNameAttempts; ++attempt) {
        std::snprintf(name, sizeof name, "%s.%lu-%lu", kTemporaryFile,
                      static_cast<unsigned long>(process), static_cast<unsigned long>(made++));
        const FileHandle output = platform.openFile(name, kFileRead | kFileWrite | kFileExclusive);
        if (output != kNoFile) return output;
    }
    return kNoFile;
}

}  // namespace

// The library makes the output file itself and hands it to the interpreter
// as the tool's output, instead of a redirection that would follow
// whatever link stands at the name. Renamed over the temporary file's name
// before the command runs, it replaces whatever entry stands there (a link
// too, never its target), and only that file is removed afterwards.
int32_t dumpAdapterInfo() {
    char command[kDirectorySize + 128];
    // Without its full path the tool is not run at all, as without an interpreter.
    if (!buildCommand(command, sizeof command)) return QVRX_ADAPTER_DUMP_NO_INTERPRETER;
    char madeName[kMadeNameSize];
    const FileHandle output = makeOutputFile(madeName);
    if (output == kNoFile) return kOutputNotMade;
    if (platform.renameOpenFile(output, madeName, kTemporaryFile) != 0) {
        platform.deleteOpenFile(output, madeName);
        platform.closeFile(output);
        return kOutputNotMade;
    }
    const int32_t status = platform.runCommand(command, output);
    if (status == QVRX_ADAPTER_DUMP_OK) logOpenFileContents(output);  // reports its own failures
    // A status the interpreter reported leaves the tool's output for a look;
    // after a copy, or with no status at all, the file goes.
    if (status == QVRX_ADAPTER_DUMP_OK || status == QVRX_ADAPTER_DUMP_NO_INTERPRETER)
        platform.deleteOpenFile(output, kTemporaryFile);
    platform.closeFile(output);
    return status;
}

}  // namespace uvx
