#include "log/dump.h"

#include <cstdint>
#include <cstdio>

#include "log/log.h"
#include "log/text_translation.h"
#include "platform/platform.h"

namespace uvx {
namespace {

constexpr char kBeginMarker[] = "--- File dump begins ---";
constexpr char kEndMarker[] = "---- File dump ends ----";
constexpr char kOpenFailed[] = "Coule not open file to dump";
constexpr std::size_t kBlockSize = 4096;

bool writeBytes(std::FILE* stream, const char* bytes, std::size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, stream) == length;
}

}  // namespace

int32_t logFileContents(const char* fileName) {
    if (logCreateIfMissing() != 0) return 1;
    // Text an earlier call left in the stream's buffer (an end marker) goes
    // to the file first, so that a dump of the log itself copies it too.
    logFlush();

    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        logWrite(kOwnEntryLevel, kOpenFailed, kOwnModuleName, kOwnModuleVersion);
        return 1;
    }
    // Only what the file held when it was opened is copied: the log itself,
    // under any name, would otherwise grow as fast as it is read. A file
    // that tells no size (a pipe, a device, a /proc file) is read to its end.
    const int64_t held = platform.filelength(file);
    int64_t left = held > 0 ? held : INT64_MAX;

    std::FILE* log = nullptr;
    const int32_t opened = logOpenForWriting(&log);
    if (!log) {
        std::fclose(file);
        return opened;  // 0: creation is switched off, nothing is written
    }

    // The dump writes where the stream stands; it does not move it.
    bool failed = !writeBytes(log, kBeginMarker, sizeof kBeginMarker - 1);
    char block[kBlockSize];
    TextReadState text;
    while (!failed) {
        std::size_t got = 0;
        if (!text.textEnded && left > 0) {
            const std::size_t wanted = left < static_cast<int64_t>(kBlockSize)
                                           ? static_cast<std::size_t>(left)
                                           : kBlockSize;
            got = std::fread(block, 1, wanted, file);
            left -= static_cast<int64_t>(got);
            if (got < wanted && std::ferror(file)) failed = true;
        }
        if (got > 0) failed = !writeTextBlock(log, block, got, &text) || failed;
        // Only the log stream: flushing the file being read could skip or
        // repeat its text.
        failed = std::fflush(log) != 0 || failed;
        if (got == 0) break;  // the end of the text
    }
    // Left in the buffer: the next flush of the log stream writes it out.
    failed = !writeBytes(log, kEndMarker, sizeof kEndMarker - 1) || failed;
    std::fclose(file);
    return failed ? 1 : 0;
}

}  // namespace uvx
