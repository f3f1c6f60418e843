#include "log/text_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/find_byte.h"

namespace uvx {
namespace {

// The most one call hands the platform, which counts in 32 bits.
constexpr std::size_t kLargestWrite = 1u << 30;

// `write` is platform.writeFile, or a positioned write that moves on with
// `offset`; either may write less than asked.
template <typename Write>
bool writeWhole(const char* bytes, std::size_t length, Write write) {
    while (length > 0) {
        const uint32_t piece =
            static_cast<uint32_t>(length < kLargestWrite ? length : kLargestWrite);
        uint32_t written = 0;
        const int32_t error = write(bytes, piece, &written);
        if (error == kErrorInterrupted) continue;
        if (error != 0 || written == 0 || written > piece) return false;
        bytes += written;
        length -= written;
    }
    return true;
}

}  // namespace

LogPiece::~LogPiece() {
    if (bytes_ != local_) std::free(bytes_);
}

bool LogPiece::makeRoom(std::size_t more) {
    if (outOfMemory_) return false;
    if (more <= capacity_ - size_) return true;
    char* grown = nullptr;
    std::size_t capacity = 0;
    if (more <= SIZE_MAX - size_) {
        const std::size_t needed = size_ + more;
        capacity = capacity_ <= SIZE_MAX / 2 && capacity_ * 2 > needed ? capacity_ * 2 : needed;
        grown = static_cast<char*>(std::malloc(capacity));
    }
    if (!grown) {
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

void LogPiece::addText(const char* text, std::size_t length) {
    const char* const end = text + length;
    while (text < end) {
        const char* lineFeed = findByte(text, end, '\n');
        if (!lineFeed) {
            addBytes(text, static_cast<std::size_t>(end - text));
            return;
        }
        addBytes(text, static_cast<std::size_t>(lineFeed - text));
        addLineEnd();
        text = lineFeed + 1;
    }
}

bool LogPiece::appendTo(FileHandle file) const {
    return !outOfMemory_ && appendWhole(file, bytes_, size_);
}

bool LogPiece::writeAt(FileHandle file, int64_t offset) const {
    if (outOfMemory_) return false;
    return writeWhole(bytes_, size_, [&](const char* bytes, uint32_t length, uint32_t* written) {
        const int32_t error = platform.writeFileAt(file, offset, bytes, length, written);
        if (error == 0) offset += *written;
        return error;
    });
}

bool appendWhole(FileHandle file, const char* bytes, std::size_t length) {
    return writeWhole(bytes, length, [&](const char* data, uint32_t size, uint32_t* written) {
        return platform.writeFile(file, data, size, written);
    });
}

}  // namespace uvx
