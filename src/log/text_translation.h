// The text-mode translation of the file dump: text read in binary, block by
// block, put into the log as a text-mode read and a text-mode write would.
#pragma once

#include <cstddef>
#include <cstdio>

namespace uvx {

// What the translation carries from one block to the next.
struct TextReadState {
    bool afterCr = false;    // the last byte written so far was a CR
    bool textEnded = false;  // a 0x1A byte ended the text; later blocks are ignored
};

// Writes one block: a lone LF goes out as CR LF; CR LF, a lone CR and every
// other byte go out unchanged; a 0x1A byte ends the text (it and the rest are
// dropped). A CR ending one block and an LF opening the next are one line
// end. False when the stream refused part of it.
bool writeTextBlock(std::FILE* stream, const char* block, std::size_t length, TextReadState* state);

}  // namespace uvx
