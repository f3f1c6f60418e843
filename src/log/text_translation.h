// The text-mode translation of the file dump: text read in binary, block by
// block, put into the log as a text-mode read and a text-mode write would.
#pragma once

#include <cstddef>

namespace uvx {

// What the translation carries from one block to the next.
struct TextReadState {
    bool afterCr = false;    // the last byte taken so far was a CR
    bool textEnded = false;  // a 0x1A byte ended the text; later blocks are ignored
};

// Translates one block: a lone LF becomes CR LF; CR LF, a lone CR and every
// other byte stay as they are; a 0x1A byte ends the text (it and the rest
// are dropped). A CR ending one block and an LF opening the next are one
// line end. Returns the translated text and sets `*length` to its size: the
// block itself when nothing in it changes, else `out`, which has room for
// twice the block.
const char* translateTextBlock(const char* block, std::size_t* length, TextReadState* state,
                               char* out);

}  // namespace uvx
