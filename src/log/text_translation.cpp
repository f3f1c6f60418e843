#include "log/text_translation.h"

#include "log/find_byte.h"

namespace uvx {
namespace {

constexpr char kEndOfText = 0x1A;

bool writeBytes(std::FILE* stream, const char* bytes, std::size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, stream) == length;
}

}  // namespace

bool writeTextBlock(std::FILE* stream, const char* block, std::size_t length,
                    TextReadState* state) {
    if (state->textEnded) return true;
    const char* endOfText = findByte(block, block + length, kEndOfText);
    if (endOfText) {
        state->textEnded = true;
        length = static_cast<std::size_t>(endOfText - block);
    }

    const char* const end = block + length;
    const char* run = block;  // start of what is still to be written
    const char* scan = block;
    while (scan < end) {
        const char* lineFeed = findByte(scan, end, '\n');
        if (!lineFeed) break;
        const bool crBefore = lineFeed > block ? lineFeed[-1] == '\r' : state->afterCr;
        if (!crBefore) {
            // The LF itself starts the next run.
            if (!writeBytes(stream, run, static_cast<std::size_t>(lineFeed - run)) ||
                std::fputc('\r', stream) == EOF)
                return false;
            run = lineFeed;
        }
        scan = lineFeed + 1;
    }
    if (length > 0) state->afterCr = end[-1] == '\r';
    return writeBytes(stream, run, static_cast<std::size_t>(end - run));
}

}  // namespace uvx
