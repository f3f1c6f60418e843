#include "log/log.h"

#include <cstdio>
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

// The log is opened for appending, so that every piece lands at the end of
// the file whoever else has written there; created, it is emptied first.
constexpr uint32_t kLogCreation = kFileAppend | kFileCreate | kFileEmpty;
constexpr uint32_t kLogReopening = kFileAppend | kFileCreate;

constexpr char kRule[] = "**********************************************************************\n";
constexpr char kBanner[] = "        Ulmavex Network Diagnostic Library - Diagnostic Log\n";
constexpr char kFormatVersion[] = "Log File Version : 1.2\n";

struct LogState {
    int32_t logLevel = 2;
    char lastModuleChar = ' ';
    FileHandle logFile = kNoFile;
    bool logCreated = false;
    // The open file is the one this process created, so the End Date line
    // goes over the placeholder; a reopened log gets it at its end.
    bool stampInPlace = false;
    int32_t endDateOffset = 0;
    // Text that goes out in front of the next piece: a dump's end marker.
    const char* heldBack = nullptr;
    std::size_t heldBackLength = 0;
};

LogState state;

using TimeText = char[kTimeTextLength + 1];

// "<label><time text>\n<trailer>\n": the Start Date, the End Date placeholder
// and the End Date line all have this shape.
void addDateLine(LogPiece* piece, const char* label, const TimeText& timeText,
                 const char* trailer) {
    piece->addText(label);
    piece->addText(timeText);
    piece->addText("\n");
    piece->addText(trailer);
    piece->addText("\n");
}

// Puts what is held back in front of `piece`; it is then no longer held.
void addHeldBack(LogPiece* piece) {
    if (!state.heldBack) return;
    piece->addBytes(state.heldBack, state.heldBackLength);
    state.heldBack = nullptr;
}

// Records the directory the log was created in. False when the value could
// not be written; a key or directory that cannot be had is ignored.
bool recordLogDirectory() {
    RegKey key = nullptr;
    if (platform.createUserKey(kRegistryKey, kKeyAllAccess, &key) != kRegOk) return true;
    // A directory that does not fit leaves the buffer as it was: 100 zero bytes.
    char directory[kDirectoryRecordSize] = {};
    if (platform.GetCurrentDirectoryA(kDirectoryRecordSize, directory) == 0) {
        platform.RegCloseKey(key);
        return true;
    }
    const int32_t status =
        platform.RegSetValueExA(key, kRegistryValue, kRegSz,
                                reinterpret_cast<const uint8_t*>(directory), kDirectoryRecordSize);
    platform.RegCloseKey(key);
    return status == kRegOk;
}

// Creates "KelvoranLog.txt" in the current directory with its header. Only
// a regular file is used: a link or anything else at the name is left as it
// is, and the log counts as one that cannot be created.
int32_t createLog() {
    if (state.logLevel == QVRX_LOG_LEVEL_OFF) return QVRX_LOG_OK;
    const FileHandle file = platform.openFile(kLogFileName, kLogCreation);
    if (file == kNoFile) return QVRX_LOG_FAILED;
    state.logCreated = true;
    state.logFile = file;
    state.stampInPlace = true;

    TimeText now;
    currentTimeText(now);
    LogPiece header;
    header.addText(kRule);
    header.addText(kBanner);
    header.addText(kRule);
    header.addText(kFormatVersion);
    addDateLine(&header, "Start Date : ", now, " ");
    // The file was empty, so the header begins it: always 271.
    state.endDateOffset = static_cast<int32_t>(header.size());
    addDateLine(&header, "End Date : ", now, "            ");
    const bool written = header.appendTo(file);

    const bool recorded = recordLogDirectory();
    return written && recorded ? QVRX_LOG_OK : QVRX_LOG_FAILED;
}

// Opens the log again for appending, after a close; its End Date line will
// be added at the end.
bool reopenLog(const char* path) {
    state.logFile = platform.openFile(path, kLogReopening);
    state.stampInPlace = false;
    return state.logFile != kNoFile;
}

// A second creation call with no file open: the log recorded in the
// registry is opened again for appending.
int32_t reopenRecordedLog() {
    if (state.logFile != kNoFile) return QVRX_LOG_OK;  // one file only
    RegKey key = nullptr;
    if (platform.openUserKey(kRegistryKey, kKeyQueryValue, &key) != kRegOk) return QVRX_LOG_FAILED;
    char directory[kDirectoryRecordSize + 1] = {};
    uint32_t size = kDirectoryRecordSize;
    const int32_t status = platform.RegQueryValueExA(key, kRegistryValue, nullptr,
                                                     reinterpret_cast<uint8_t*>(directory), &size);
    platform.RegCloseKey(key);
    if (status != kRegOk || directory[0] == '\0') return QVRX_LOG_FAILED;

    // No second separator after a directory that already ends with one, as a root does.
    const size_t length = std::strlen(directory);
    const char separator[2] = {directory[length - 1] == kPathSeparator ? '\0' : kPathSeparator,
                               '\0'};
    char path[kDirectoryRecordSize + 1 + sizeof kLogFileName];
    std::snprintf(path, sizeof path, "%s%s%s", directory, separator, kLogFileName);
    return reopenLog(path) ? QVRX_LOG_OK : QVRX_LOG_FAILED;
}

// The module header line's test: the module name's second character, or
// the terminator of a one-character (or empty) name.
char moduleChar(const char* moduleName) { return moduleName[0] ? moduleName[1] : '\0'; }

}  // namespace

int32_t logOpenForWriting(FileHandle* file) {
    int32_t result = QVRX_LOG_OK;
    if (!state.logCreated) {
        result = createLog();
    } else if (state.logFile == kNoFile && !reopenLog(kLogFileName)) {
        result = QVRX_LOG_FAILED;
    }
    *file = state.logFile;
    // An open log is usable even when only the header or the registry
    // record failed: the caller's text is not to be lost over it.
    return state.logFile != kNoFile ? QVRX_LOG_OK : result;
}

int32_t logCreateIfMissing() {
    if (state.logCreated) return QVRX_LOG_OK;
    const int32_t result = createLog();
    return state.logFile != kNoFile ? QVRX_LOG_OK : result;
}

void logHoldBack(const char* text, std::size_t length) {
    state.heldBack = text;
    state.heldBackLength = length;
}

bool logWriteHeldBack() {
    if (!state.heldBack || state.logFile == kNoFile) return true;
    LogPiece piece;
    addHeldBack(&piece);
    return piece.appendTo(state.logFile);
}

void logFlush() {
    const StateLock lock;
    logWriteHeldBack();
}

int32_t logInit() {
    const StateLock lock;
    if (state.logLevel == QVRX_LOG_LEVEL_OFF) return QVRX_LOG_OK;
    if (state.logCreated) return reopenRecordedLog();
    return createLog();
}

int32_t logWrite(int32_t level, const char* message, const char* moduleName,
                 const char* moduleVersion) {
    const StateLock lock;
    return logWriteLocked(level, message, moduleName, moduleVersion);
}

// The entry, its module header line and whatever is held back go out in
// one write at the end of the file.
int32_t logWriteLocked(int32_t level, const char* message, const char* moduleName,
                       const char* moduleVersion) {
    if (level < state.logLevel) return QVRX_LOG_OK;

    FileHandle file = kNoFile;
    const int32_t opened = logOpenForWriting(&file);
    if (file == kNoFile) return opened;

    LogPiece entry;
    addHeldBack(&entry);
    const char current = moduleChar(moduleName);
    if (state.lastModuleChar != current) {
        // The clock is read only for the line that shows its time: on some
        // systems a reading costs as much as the whole entry.
        TimeText now;
        currentTimeText(now);
        entry.addText("\n");
        entry.addText(moduleName);
        entry.addText(" ");
        entry.addText(moduleVersion);
        entry.addText(" ");
        entry.addText(now);
        entry.addText("\n\n");
        state.lastModuleChar = current;
    }
    entry.addLineEnd();
    entry.addText(message);
    return entry.appendTo(file) ? QVRX_LOG_OK : QVRX_LOG_FAILED;
}

// The file is always written at its end, so there is nothing to move but
// the position the platform keeps; its failure still gives 1.
int32_t logSeekToEnd() {
    const StateLock lock;
    if (state.logFile == kNoFile) return QVRX_LOG_FAILED;
    const bool written = logWriteHeldBack();
    return platform.moveFilePosition(state.logFile, 0, kFromEnd) == 0 && written ? QVRX_LOG_OK
                                                                                 : QVRX_LOG_FAILED;
}

int32_t logSetLevel(int32_t level) {
    const StateLock lock;
    state.logLevel = level;
    return QVRX_LOG_OK;
}

int32_t logClose() {
    const StateLock lock;
    TimeText now;
    currentTimeText(now);
    if (state.logFile == kNoFile) return QVRX_CLOSE_OK;
    // On the file this process created the line overwrites the placeholder
    // in place; on a reopened one it is added at the end. Whether it got
    // there is not looked at.
    LogPiece line;
    if (state.stampInPlace) {
        logWriteHeldBack();
        addDateLine(&line, "End Date : ", now, " ");
        line.writeAt(state.logFile, state.endDateOffset);
    } else {
        addHeldBack(&line);
        addDateLine(&line, "End Date : ", now, " ");
        line.appendTo(state.logFile);
    }
    const int32_t closed = platform.closeFile(state.logFile);
    state.logFile = kNoFile;
    state.heldBack = nullptr;
    return closed == 0 ? QVRX_CLOSE_OK : QVRX_CLOSE_FAILED;
}

void logUnload(bool processEnding) {
    if (processEnding) {
        if (!tryLockState()) return;
    } else {
        lockState();
    }
    if (state.logFile != kNoFile) {
        logWriteHeldBack();
        platform.closeFile(state.logFile);
    }
    state = LogState{};
    unlockState();
}

}  // namespace uvx
