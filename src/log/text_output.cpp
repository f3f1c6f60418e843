#include "log/text_output.h"

#include <cstring>

#include "log/find_byte.h"

namespace uvx {

bool writeText(std::FILE* stream, const char* text, std::size_t length) {
    const char* const end = text + length;
    while (text < end) {
        const char* lineFeed = findByte(text, end, '\n');
        const char* runEnd = lineFeed ? lineFeed : end;
        const std::size_t run = static_cast<std::size_t>(runEnd - text);
        if (run > 0 && std::fwrite(text, 1, run, stream) != run) return false;
        if (!lineFeed) break;
        if (std::fwrite("\r\n", 1, 2, stream) != 2) return false;
        text = lineFeed + 1;
    }
    return true;
}

bool writeText(std::FILE* stream, const char* text) {
    return writeText(stream, text, std::strlen(text));
}

}  // namespace uvx
