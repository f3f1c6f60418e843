#include "log/dump.h"

#include <cstdint>
#include <cstring>

#include "log/log.h"
#include "log/text_output.h"
#include "log/text_translation.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

constexpr char kBeginMarker[] = "--- File dump begins ---";
constexpr char kEndMarker[] = "---- File dump ends ----";
constexpr std::size_t kMarkerLength = sizeof kBeginMarker - 1;
constexpr char kOpenFailed[] = "Coule not open file to dump";
constexpr std::size_t kBlockSize = 4096;
// A file that tells no size (a Linux /proc file) is read to its end, but
// never past this: some (/proc/self/pagemap) would fill the disk first.
constexpr int64_t kUnknownSizeBound = int64_t{64} << 20;
constexpr char kUnknownSizeCut[] = "File dump cut at 67108864 bytes";
constexpr char kEndOfText = 0x1A;

// Reads up to `size` bytes, trying again after an interruption.
bool readBlock(FileHandle file, char* block, uint32_t size, uint32_t* got) {
    int32_t error;
    do {
        *got = 0;
        error = platform.readFile(file, block, size, got);
    } while (error == kErrorInterrupted);
    return error == 0 && *got <= size;
}

// What a copy of a file's blocks came to.
struct Copied {
    bool failed = false;           // a read or a write failed
    bool cut = false;              // the bound came with text still behind it
    std::size_t firstWritten = 0;  // of the first write, the begin marker's
};

// Copies up to `left` bytes of `source`'s text, from where its position
// stands, each block in one write to `log`, the first one behind the begin
// marker. `bounded`: `left` is the bound of a file that told no size.
Copied copyBlocks(FileHandle source, FileHandle log, int64_t left, bool bounded) {
    // Room for the begin marker in front of both, so that the first block
    // and the marker go out together.
    char input[kMarkerLength + kBlockSize];
    char translated[kMarkerLength + 2 * kBlockSize];
    char* const block = input + kMarkerLength;
    TextReadState text;
    Copied copied;
    bool begun = false;
    for (;;) {
        uint32_t got = 0;
        if (!text.textEnded && left > 0) {
            const uint32_t wanted = left < static_cast<int64_t>(kBlockSize)
                                        ? static_cast<uint32_t>(left)
                                        : static_cast<uint32_t>(kBlockSize);
            // A read error ends the copy as the end of the text would.
            copied.failed = !readBlock(source, block, wanted, &got);
            if (copied.failed) got = 0;
            left -= got;
        }
        std::size_t length = got;
        const char* out = translateTextBlock(block, &length, &text, translated + kMarkerLength);
        if (!begun) {
            // The marker goes right in front of whichever buffer holds the text.
            char* front = const_cast<char*>(out) - kMarkerLength;
            std::memcpy(front, kBeginMarker, kMarkerLength);
            out = front;
            length += kMarkerLength;
            begun = true;
        }
        std::size_t written = 0;
        if (length > 0 && !appendWhole(log, out, length, &written)) copied.failed = true;
        if (copied.firstWritten == 0) copied.firstWritten = written;
        if (got == 0 || copied.failed) break;
    }
    // At the bound, a file whose text goes on is cut.
    if (bounded && left == 0 && !text.textEnded && !copied.failed) {
        uint32_t got = 0;
        copied.cut = readBlock(source, block, 1, &got) && got == 1 && block[0] != kEndOfText;
    }
    return copied;
}

// Copies `source`, from where its position stands, into the log between
// the two markers. The lock is held.
int32_t copyIntoLog(FileHandle source) {
    // Only what the file held when the copy began is copied: the log itself,
    // under any name, would otherwise grow as fast as it is read.
    const int64_t held = platform.fileSize(source);

    FileHandle log = kNoFile;
    const int32_t opened = logOpenForWriting(&log);
    if (log == kNoFile) return opened;  // 0: creation is switched off, nothing is written
    // From its begin marker to its end marker, after a fork.
    const SharedFileLock shared(log);
    // What the file still lacks of an earlier piece goes first, or nothing.
    if (!logWriteHeldBack()) return QVRX_DUMP_FAILED;

    const Copied copied = held > 0 ? copyBlocks(source, log, held, false)
                                   : copyBlocks(source, log, kUnknownSizeBound, true);
    // Held back: it goes out with the next piece written to the log. A
    // dump of which nothing reached the file owes it nothing; one whose
    // begin marker was cut owes the marker's rest first.
    if (copied.firstWritten == 0) return QVRX_DUMP_FAILED;
    if (copied.firstWritten < kMarkerLength)
        logHoldBack(kBeginMarker + copied.firstWritten, kMarkerLength - copied.firstWritten);
    logHoldBack(kEndMarker, sizeof kEndMarker - 1);
    // Another process's next piece must not come before the end marker.
    if (logShared()) logWriteHeldBack();
    // The entry brings the end marker out in front of it.
    if (copied.cut)
        logWriteLocked(kOwnEntryLevel, kUnknownSizeCut, kOwnModuleName, kOwnModuleVersion);
    return copied.failed || copied.cut ? QVRX_DUMP_FAILED : QVRX_DUMP_OK;
}

}  // namespace

int32_t logFileContents(const char* fileName) {
    const StateLock lock;
    if (logCreateIfMissing() != QVRX_LOG_OK) return QVRX_DUMP_FAILED;
    // An end marker an earlier dump held back goes to the file first, so
    // that a dump of the log itself copies it too.
    logWriteHeldBack();

    // A link is followed, since the caller names the file; anything but a
    // regular disk file (a FIFO, a device, a directory) cannot be opened.
    const FileHandle source = platform.openFile(fileName, kFileRead | kFileFollowLink);
    if (source == kNoFile) {
        logWriteLocked(kOwnEntryLevel, kOpenFailed, kOwnModuleName, kOwnModuleVersion);
        return QVRX_DUMP_FAILED;
    }
    const int32_t result = copyIntoLog(source);
    platform.closeFile(source);
    return result;
}

int32_t logOpenFileContents(FileHandle file) {
    const StateLock lock;
    if (logCreateIfMissing() != QVRX_LOG_OK) return QVRX_DUMP_FAILED;
    logWriteHeldBack();
    if (platform.moveFilePosition(file, 0, kFromStart) != 0) return QVRX_DUMP_FAILED;
    return copyIntoLog(file);
}

}  // namespace uvx
