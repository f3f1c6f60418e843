// What the log writes, gathered so that each piece reaches the file in one
// write. Every LF of the log's own texts and of the caller's goes out as CR
// LF, as a text-mode stream writes it: the log is binary on every target,
// so its bytes are the same everywhere. (A dump's text is translated block
// by block in text_translation.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace uvx {

class LogPiece {
public:
    // The local room is left as it is: only the bytes added are read.
    // cppcheck-suppress uninitMemberVar
    LogPiece() = default;
    ~LogPiece();
    LogPiece(const LogPiece&) = delete;
    LogPiece& operator=(const LogPiece&) = delete;

    // Bytes as they are. Inline, with the copy into room already there
    // first: an entry is a handful of short pieces, and each is added on the
    // log's hottest path.
    void addBytes(const char* bytes, std::size_t length) {
        if (length <= capacity_ - size_) {
            if (length > 0) std::memcpy(bytes_ + size_, bytes, length);
            size_ += length;
            return;
        }
        addBytesMakingRoom(bytes, length);
    }
    // One line end, CR LF.
    void addLineEnd() { addBytes("\r\n", 2); }
    // A terminated text with its line feeds turned into line ends.
    void addText(const char* text);

    std::size_t size() const { return size_; }

    // The piece in one write at the end of the file (at `offset` for
    // writeAt). False when it did not all get there, or the memory for it
    // could not be had, in which case nothing was written. `*written`
    // receives how much of it reached the file.
    bool appendTo(FileHandle file, std::size_t* written = nullptr) const;
    bool writeAt(FileHandle file, int64_t offset) const;

private:
    void addBytesMakingRoom(const char* bytes, std::size_t length);
    bool makeRoom(std::size_t more);

    char local_[1024];  // room enough for a typical entry; longer ones move to the heap
    char* bytes_ = local_;
    std::size_t size_ = 0;
    std::size_t capacity_ = sizeof local_;
    bool outOfMemory_ = false;
};

// The heap room a long piece grew into is kept for the next one, so that
// long entries cost no allocation each; this gives it back. Pieces are made
// only under the state lock, which also guards that room.
void releaseSpareRoom();

// Writes all of `length` bytes at the end of the file, continuing after a
// short write and trying again after an interrupted one. False on an
// error; `*written` receives how much reached the file.
bool appendWhole(FileHandle file, const char* bytes, std::size_t length,
                 std::size_t* written = nullptr);

}  // namespace uvx
