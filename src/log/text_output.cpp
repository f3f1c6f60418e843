/*
 * Gathers text in a growing buffer and writes it out through `platform`, carrying on after short
 * writes. A piece starts in its local room and moves to the heap once that is full; its destructor
 * leaves the larger heap block in `spareRoom` for a later piece. Appending and positioned writes
 * share the loop in `writeWhole`.
 */
#include "log/text_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "log/find_byte.h"

namespace uvx {
namespace {

// The most one call hands the platform, which counts in 32 bits.
constexpr std::size_t kLargestWrite = 1u << 30;

// `write` is platform.writeFile, or a positioned write that moves on with
// `offset`; either may write less than asked. `*done` counts what got there.
template <typename Write>
bool writeWhole(const char* bytes, std::size_t length, std::size_t* done, Write write) {
    *done = 0;
    while (length > 0) {
        const uint32_t piece =
            static_cast<uint32_t>(length < kLargestWrite ? length : kLargestWrite);
        uint32_t written = 0;
        const int32_t error = write(bytes, piece, &written);
        // The same bytes are offered again; whatever `written` says is not counted.
        if (error == kErrorInterrupted) continue;
        // Zero bytes without an error could loop forever, and a count above `piece` could wrap
        // `length`, so both end the write as failures.
        if (error != 0 || written == 0 || written > piece) return false;
        bytes += written;
        length -= written;
        *done += written;
    }
    return true;
}

// The room the largest piece so far grew into, while no piece uses it.
char* spareRoom = nullptr;
std::size_t spareCapacity = 0;

}  // namespace

void releaseSpareRoom() {
    std::free(spareRoom);
    spareRoom = nullptr;
    spareCapacity = 0;
}

LogPiece::~LogPiece() {
    if (bytes_ == local_) return;
    if (capacity_ > spareCapacity) {
        std::free(spareRoom);
        spareRoom = bytes_;
        spareCapacity = capacity_;
    } else {
        std::free(bytes_);
    }
}

bool LogPiece::makeRoom(std::size_t more) {
    if (outOfMemory_) return false;
    // `size_` never exceeds `capacity_`, so this subtraction cannot wrap, where `size_ + more`
    // could.
    if (more <= capacity_ - size_) return true;
    char* grown = nullptr;
    std::size_t capacity = 0;
    if (more <= SIZE_MAX - size_) {
        const std::size_t needed = size_ + more;
        // Only a piece still in its local room takes the spare block, and the record is cleared so
        // that the block has one owner.
        if (bytes_ == local_ && spareCapacity >= needed) {
            grown = spareRoom;
            capacity = spareCapacity;
            spareRoom = nullptr;
            spareCapacity = 0;
        } else {
            // Doubling keeps repeated small additions cheap: from 1024, a need of 1500 gives 2048,
            // while a need of 5000 gives exactly 5000.
            capacity = capacity_ <= SIZE_MAX / 2 && capacity_ * 2 > needed ? capacity_ * 2 : needed;
            grown = static_cast<char*>(std::malloc(capacity));
        }
    }
    if (!grown) {
        // Stays set: even if later, shorter additions fit, both writes refuse, so a text with a
        // gap never reaches the file.
        outOfMemory_ = true;
        return false;
    }
    std::memcpy(grown, bytes_, size_);
    if (bytes_ != local_) std::free(bytes_);
    bytes_ = grown;
    capacity_ = capacity;
    return true;
}

void LogPiece::addBytesMakingRoom(const char* bytes, std::size_t length) {
    if (!makeRoom(length)) return;
    std::memcpy(bytes_ + size_, bytes, length);
    size_ += length;
}

void LogPiece::addText(const char* text) {
    for (;;) {
        const char* stop = findLineFeedOrEnd(text);
        addBytes(text, static_cast<std::size_t>(stop - text));
        if (*stop == '\0') return;
        addLineEnd();
        text = stop + 1;
    }
}

bool LogPiece::appendTo(FileHandle file, std::size_t* written) const {
    std::size_t done = 0;
    const bool whole = !outOfMemory_ && appendWhole(file, bytes_, size_, &done);
    if (written) *written = done;
    return whole;
}

bool LogPiece::writeAt(FileHandle file, int64_t offset) const {
    if (outOfMemory_) return false;
    std::size_t done = 0;
    return writeWhole(
        bytes_, size_, &done, [&](const char* bytes, uint32_t length, uint32_t* written) {
            const int32_t error = platform.writeFileAt(file, offset, bytes, length, written);
            // A short write moves the offset too, so the next round continues right behind it.
            if (error == 0) offset += *written;
            return error;
        });
}

bool appendWhole(FileHandle file, const char* bytes, std::size_t length, std::size_t* written) {
    std::size_t done = 0;
    const bool whole =
        writeWhole(bytes, length, &done, [&](const char* data, uint32_t size, uint32_t* count) {
            return platform.writeFile(file, data, size, count);
        });
    if (written) *written = done;
    return whole;
}

}  // namespace uvx
