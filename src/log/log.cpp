#include "log/log.h"

#include <cstring>

#include "log/text_output.h"
#include "log/time_text.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {

const char kOwnModuleName[] = "Ulmavex";
const char kOwnModuleVersion[] = "1.2.0";

namespace {

constexpr char kLogFileName[] = "KelvoranLog.txt";
constexpr char kRegistryKey[] = "SOFTWARE\\Tovrine\\Log";
constexpr char kRegistryValue[] = "LogFileName";
constexpr uint32_t kDirectoryRecordSize = 100;

// Where the End Date line starts when the stream cannot tell: the header's
// first five items always take 271 bytes.
constexpr int32_t kHeaderEndDateOffset = 271;

constexpr char kRule[] = "**********************************************************************\n";
constexpr char kBanner[] = "        Ulmavex Network Diagnostic Library - Diagnostic Log\n";
constexpr char kFormatVersion[] = "Log File Version : 1.2\n";

struct LogState {
    int32_t logLevel = 2;
    char lastModuleChar = ' ';
    std::FILE* logStream = nullptr;
    bool logCreated = false;
    int32_t endDateOffset = 0;
};

LogState state;

using TimeText = char[kTimeTextLength + 1];

// "<label><time text>\n<trailer>\n": the Start Date, the End Date placeholder
// and the End Date line all have this shape.
bool writeDateLine(std::FILE* stream, const char* label, const TimeText& timeText,
                   const char* trailer) {
    return writeText(stream, label) && writeText(stream, timeText) && writeText(stream, "\n") &&
           writeText(stream, trailer) && writeText(stream, "\n");
}

// Records the directory the log was created in. 0, or 1 when the value
// could not be written; a key or directory that cannot be had is ignored.
int32_t recordLogDirectory() {
    RegKey key = nullptr;
    if (platform.createUserKey(kRegistryKey, kKeyAllAccess, &key) != kRegOk) return 0;
    // A directory that does not fit leaves the buffer as it was: 100 zero bytes.
    char directory[kDirectoryRecordSize] = {};
    if (platform.GetCurrentDirectoryA(kDirectoryRecordSize, directory) == 0) {
        platform.RegCloseKey(key);
        return 0;
    }
    const int32_t status =
        platform.RegSetValueExA(key, kRegistryValue, kRegSz,
                                reinterpret_cast<const uint8_t*>(directory), kDirectoryRecordSize);
    platform.RegCloseKey(key);
    return status == kRegOk ? 0 : 1;
}

// Creates "KelvoranLog.txt" in the current directory with its header.
int32_t createLog() {
    if (state.logLevel == QVRX_LOG_LEVEL_OFF) return 0;
    std::FILE* stream = std::fopen(kLogFileName, "w+b");
    if (!stream) return 1;
    state.logCreated = true;
    state.logStream = stream;

    TimeText now;
    currentTimeText(now);
    bool written = writeText(stream, kRule) && writeText(stream, kBanner) &&
                   writeText(stream, kRule) && writeText(stream, kFormatVersion) &&
                   writeDateLine(stream, "Start Date : ", now, " ");
    const long position = std::ftell(stream);
    state.endDateOffset = position >= 0 ? static_cast<int32_t>(position) : kHeaderEndDateOffset;
    written = written && writeDateLine(stream, "End Date : ", now, "            ");
    written = std::fflush(stream) == 0 && written;

    const int32_t recorded = recordLogDirectory();
    return written && recorded == 0 ? 0 : 1;
}

// A second creation call with no stream open: the log recorded in the
// registry is opened again for appending.
int32_t reopenRecordedLog() {
    if (state.logStream) return 0;  // one stream only
    RegKey key = nullptr;
    if (platform.openUserKey(kRegistryKey, kKeyQueryValue, &key) != kRegOk) return 1;
    char directory[kDirectoryRecordSize + 1] = {};
    uint32_t size = kDirectoryRecordSize;
    const int32_t status = platform.RegQueryValueExA(key, kRegistryValue, nullptr,
                                                     reinterpret_cast<uint8_t*>(directory), &size);
    platform.RegCloseKey(key);
    if (status != kRegOk || directory[0] == '\0') return 1;

    // No second separator after a directory that already ends with one, as a root does.
    const size_t length = std::strlen(directory);
    const char separator[2] = {directory[length - 1] == kPathSeparator ? '\0' : kPathSeparator,
                               '\0'};
    char path[kDirectoryRecordSize + 1 + sizeof kLogFileName];
    std::snprintf(path, sizeof path, "%s%s%s", directory, separator, kLogFileName);

    state.logStream = std::fopen(path, "a+b");
    return state.logStream ? 0 : 1;
}

// The module header line's test: the module name's second character, or
// the terminator of a one-character (or empty) name.
char moduleChar(const char* moduleName) { return moduleName[0] ? moduleName[1] : '\0'; }

}  // namespace

int32_t logOpenForWriting(std::FILE** stream) {
    int32_t result = 0;
    if (!state.logCreated) {
        result = createLog();
    } else if (!state.logStream) {
        state.logStream = std::fopen(kLogFileName, "a+b");
        if (!state.logStream) result = 1;
    }
    *stream = state.logStream;
    // An open stream is usable even when only the header or the registry
    // record failed: the caller's text is not to be lost over it.
    return state.logStream ? 0 : result;
}

int32_t logCreateIfMissing() {
    if (state.logCreated) return 0;
    const int32_t result = createLog();
    return state.logStream ? 0 : result;
}

void logFlush() {
    if (state.logStream) std::fflush(state.logStream);
}

int32_t logInit() {
    if (state.logLevel == QVRX_LOG_LEVEL_OFF) return 0;
    if (state.logCreated) return reopenRecordedLog();
    return createLog();
}

int32_t logWrite(int32_t level, const char* message, const char* moduleName,
                 const char* moduleVersion) {
    if (level < state.logLevel) return 0;

    std::FILE* stream = nullptr;
    const int32_t opened = logOpenForWriting(&stream);
    if (!stream) return opened;

    std::fseek(stream, 0, SEEK_END);
    bool written = true;
    const char current = moduleChar(moduleName);
    if (state.lastModuleChar != current) {
        // The clock is read only for the line that shows its time: on some
        // systems a reading costs as much as the whole entry.
        TimeText now;
        currentTimeText(now);
        written = writeText(stream, "\n") && writeText(stream, moduleName) &&
                  writeText(stream, " ") && writeText(stream, moduleVersion) &&
                  writeText(stream, " ") && writeText(stream, now) && writeText(stream, "\n\n");
        state.lastModuleChar = current;
    }
    written = written && writeText(stream, "\n") && writeText(stream, message);
    written = std::fflush(stream) == 0 && written;
    return written ? 0 : 1;
}

int32_t logSeekToEnd() {
    if (!state.logStream) return 1;
    return std::fseek(state.logStream, 0, SEEK_END) == 0 ? 0 : 1;
}

int32_t logSetLevel(int32_t level) {
    state.logLevel = level;
    return 0;
}

int32_t logClose() {
    TimeText now;
    currentTimeText(now);
    if (!state.logStream) return 0;
    // On the creation stream this overwrites the placeholder in place; an
    // append stream puts the line at the end of the file instead.
    std::fseek(state.logStream, state.endDateOffset, SEEK_SET);
    writeDateLine(state.logStream, "End Date : ", now, " ");
    const int closed = std::fclose(state.logStream);
    state.logStream = nullptr;
    return closed == 0 ? 0 : -1;
}

void logUnload(bool processEnding) {
    if (state.logStream) {
        std::fflush(state.logStream);
        if (!processEnding) std::fclose(state.logStream);
    }
    state = LogState{};
}

}  // namespace uvx
