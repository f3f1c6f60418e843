#include "log/log.h"

#include <atomic>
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

// Read without the lock by the level filter, so that a dropped entry costs
// no more than the test.
constexpr int32_t kLevelAtLoad = 2;
std::atomic<int32_t> logLevel{kLevelAtLoad};

// What the file still lacks of the text the log has written: a dump's end
// marker, or the rest of one a short write cut (and the rest of its begin
// marker). At most both markers.
constexpr std::size_t kOwedRoom = 64;

struct LogState {
    char lastModuleChar = ' ';
    FileHandle logFile = kNoFile;
    bool logCreated = false;
    // The open file is the one this process created, so the End Date line
    // goes over the placeholder; a reopened log gets it at its end.
    bool stampInPlace = false;
    int32_t endDateOffset = 0;
    // Goes out in front of the next piece, and stays owed until a write
    // has taken it to the file: after a full disk frees, the log's
    // structure is whole again.
    char owed[kOwedRoom] = {};
    std::size_t owedLength = 0;
    // Set by a fork, in the parent and the child: both write the file now.
    bool shared = false;
    int fileLockDepth = 0;  // SharedFileLock scopes open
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

// Puts what the file still lacks in front of `piece`; it stays owed until
// settleOwed hears that it got there. Returns its length.
std::size_t addOwed(LogPiece* piece) {
    piece->addBytes(state.owed, state.owedLength);
    return state.owedLength;
}

// `written` bytes of a piece that began with what was owed reached the file.
void settleOwed(std::size_t written) {
    const std::size_t settled = written < state.owedLength ? written : state.owedLength;
    state.owedLength -= settled;
    std::memmove(state.owed, state.owed + settled, state.owedLength);
}

// The End Date placeholder: the line and the 12 spaces after it.
constexpr std::size_t kPlaceholderLength = 51;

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
    if (logLevel.load(std::memory_order_relaxed) == QVRX_LOG_LEVEL_OFF) return QVRX_LOG_OK;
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

// A process forked while another thread is inside a log call would start
// with the lock held by a thread it does not have: the fork waits for the
// call instead. What is owed goes out first, so that parent and child do
// not both write it; if it cannot, it stays the parent's.
void beforeFork() {
    lockState();
    logWriteHeldBack();
}
void afterForkInParent() {
    state.shared = true;
    unlockState();
}
void afterForkInChild() {
    state.owedLength = 0;
    state.shared = true;
    unlockState();
}
[[maybe_unused]] const bool forkHandlersRegistered = [] {
    runAroundFork(beforeFork, afterForkInParent, afterForkInChild);
    return true;
}();

// The module header line's test: the module name's second character, or
// the terminator of a one-character (or empty) name.
char moduleChar(const char* moduleName) { return moduleName[0] ? moduleName[1] : '\0'; }

}  // namespace

SharedFileLock::SharedFileLock(FileHandle file) {
    if (!state.shared || file == kNoFile) return;
    // Without a lock (a file system that has none) the piece still goes out.
    if (state.fileLockDepth == 0 && platform.lockFile(file, true) != 0) return;
    ++state.fileLockDepth;
    locked_ = file;
}

SharedFileLock::~SharedFileLock() {
    if (locked_ == kNoFile) return;
    if (--state.fileLockDepth == 0) platform.lockFile(locked_, false);
}

bool logShared() { return state.shared; }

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
    const std::size_t room = kOwedRoom - state.owedLength;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(state.owed + state.owedLength, text, taken);
    state.owedLength += taken;
}

bool logWriteHeldBack() {
    if (state.owedLength == 0 || state.logFile == kNoFile) return state.owedLength == 0;
    const SharedFileLock shared(state.logFile);
    LogPiece piece;
    addOwed(&piece);
    std::size_t written = 0;
    const bool whole = piece.appendTo(state.logFile, &written);
    settleOwed(written);
    return whole;
}

int32_t logInit() {
    const StateLock lock;
    if (logLevel.load(std::memory_order_relaxed) == QVRX_LOG_LEVEL_OFF) return QVRX_LOG_OK;
    if (state.logCreated) return reopenRecordedLog();
    return createLog();
}

int32_t logWrite(int32_t level, const char* message, const char* moduleName,
                 const char* moduleVersion) {
    if (level < logLevel.load(std::memory_order_relaxed)) return QVRX_LOG_OK;
    const StateLock lock;
    return logWriteLocked(level, message, moduleName, moduleVersion);
}

// The entry, its module header line and whatever is owed go out in one
// write at the end of the file. The module's character is kept only once
// its header line is in the file.
int32_t logWriteLocked(int32_t level, const char* message, const char* moduleName,
                       const char* moduleVersion) {
    if (level < logLevel.load(std::memory_order_relaxed)) return QVRX_LOG_OK;

    FileHandle file = kNoFile;
    const int32_t opened = logOpenForWriting(&file);
    if (file == kNoFile) return opened;

    const SharedFileLock shared(file);
    LogPiece entry;
    addOwed(&entry);
    const char current = moduleChar(moduleName);
    std::size_t moduleLineEnd = 0;  // none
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
        moduleLineEnd = entry.size();
    }
    entry.addLineEnd();
    entry.addText(message);
    std::size_t written = 0;
    const bool whole = entry.appendTo(file, &written);
    settleOwed(written);
    if (moduleLineEnd > 0 && written >= moduleLineEnd) state.lastModuleChar = current;
    return whole ? QVRX_LOG_OK : QVRX_LOG_FAILED;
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
    logLevel.store(level, std::memory_order_relaxed);
    return QVRX_LOG_OK;
}

int32_t logClose() {
    const StateLock lock;
    TimeText now;
    currentTimeText(now);
    if (state.logFile == kNoFile) return QVRX_CLOSE_OK;
    // On the file this process created the line overwrites the placeholder
    // in place, as long as the file still holds it (another program may
    // have cut the file since); otherwise, and on a reopened log, it is
    // added at the end. Whether it got there is not looked at. What is
    // still owed stays owed for the next piece after a reopening.
    LogPiece line;
    if (state.stampInPlace && platform.fileSize(state.logFile) >=
                                  static_cast<int64_t>(state.endDateOffset + kPlaceholderLength)) {
        logWriteHeldBack();
        addDateLine(&line, "End Date : ", now, " ");
        line.writeAt(state.logFile, state.endDateOffset);
    } else {
        const SharedFileLock shared(state.logFile);  // given back before the close
        addOwed(&line);
        addDateLine(&line, "End Date : ", now, " ");
        std::size_t written = 0;
        line.appendTo(state.logFile, &written);
        settleOwed(written);
    }
    const int32_t closed = platform.closeFile(state.logFile);
    state.logFile = kNoFile;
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
    releaseSpareRoom();
    logLevel.store(kLevelAtLoad, std::memory_order_relaxed);
    unlockState();
}

}  // namespace uvx
