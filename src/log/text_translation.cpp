#include "log/text_translation.h"

#include <cstring>

#include "platform/find_byte.h"

namespace uvx {
namespace {

constexpr char kEndOfText = 0x1A;

}  // namespace

const char* translateTextBlock(const char* block, std::size_t* length, TextReadState* state,
                               char* out) {
    if (state->textEnded) {
        *length = 0;
        return block;
    }
    const char* end = block + *length;
    if (const char* endOfText = findByte(block, end, kEndOfText)) {
        state->textEnded = true;
        end = endOfText;
    }
    if (end == block) {
        *length = 0;
        return block;
    }

    // Up to the first lone LF the text stays as it is; from there on it is
    // copied into `out` with a CR put in front of each lone LF.
    const char* copied = block;  // start of what is not in `out` yet
    char* written = out;
    bool changed = false;
    for (const char* scan = block; scan < end;) {
        const char* lineFeed = findByte(scan, end, '\n');
        if (!lineFeed) break;
        const bool crBefore = lineFeed > block ? lineFeed[-1] == '\r' : state->afterCr;
        if (!crBefore) {
            const std::size_t run = static_cast<std::size_t>(lineFeed - copied);
            std::memcpy(written, copied, run);
            written += run;
            *written++ = '\r';
            copied = lineFeed;  // the LF itself starts the next run
            changed = true;
        }
        scan = lineFeed + 1;
    }
    state->afterCr = end[-1] == '\r';
    if (!changed) {
        *length = static_cast<std::size_t>(end - block);
        return block;
    }
    const std::size_t rest = static_cast<std::size_t>(end - copied);
    std::memcpy(written, copied, rest);
    written += rest;
    *length = static_cast<std::size_t>(written - out);
    return out;
}

}  // namespace uvx
