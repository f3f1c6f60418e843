#include "log/text_translation.h"

#include <cstring>

#include "log/text_scan.h"

namespace uvx {
namespace {

constexpr char kEndOfText = 0x1A;

}  // namespace

// Up to the first lone LF the text stays where it is; from there on it is
// copied into `out` with a CR put in front of each lone LF.
const char* translateTextBlock(const char* block, std::size_t* length, TextReadState* state,
                               char* out) {
    if (state->textEnded) {
        *length = 0;
        return block;
    }
    const char* const end = block + *length;
    const char* textEnd = end;
    const char* copied = block;  // start of what is not in `out` yet
    char* written = out;
    bool changed = false;
    char before = state->afterCr ? '\r' : '\0';
    for (const char* scan = block;;) {
        const char* found = findTextBreak(scan, end, before);
        if (!found) break;
        if (*found == kEndOfText) {
            state->textEnded = true;
            textEnd = found;
            break;
        }
        const std::size_t run = static_cast<std::size_t>(found - copied);
        std::memcpy(written, copied, run);
        written += run;
        *written++ = '\r';
        copied = found;  // the LF itself starts the next run
        changed = true;
        before = '\n';
        scan = found + 1;
    }
    if (textEnd > block) state->afterCr = textEnd[-1] == '\r';
    if (!changed) {
        *length = static_cast<std::size_t>(textEnd - block);
        return block;
    }
    const std::size_t rest = static_cast<std::size_t>(textEnd - copied);
    std::memcpy(written, copied, rest);
    written += rest;
    *length = static_cast<std::size_t>(written - out);
    return out;
}

}  // namespace uvx
