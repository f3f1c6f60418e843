// The file dump's text translation, fed with random bytes cut into random
// blocks: the blocks together must come out as the model's whole-file copy,
// however the text is cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/text_translation.h"
#include "models.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The text comes first; what is left of the input cuts it into blocks.
    const std::string text = input.ConsumeRandomLengthString();

    char* written = nullptr;
    size_t writtenSize = 0;
    std::FILE* stream = open_memstream(&written, &writtenSize);
    if (!stream) std::abort();

    uvx::TextReadState state;
    size_t at = 0;
    while (at < text.size()) {
        // Empty blocks are allowed: they must change nothing.
        size_t length = input.remaining_bytes() > 0
                            ? input.ConsumeIntegralInRange<size_t>(0, text.size() - at)
                            : text.size() - at;
        uvx::fuzz::expectTrue("a block is written",
                              uvx::writeTextBlock(stream, text.data() + at, length, &state));
        at += length;
    }
    std::fclose(stream);
    const std::string actual(written, writtenSize);
    std::free(written);

    uvx::fuzz::expectSame("translated blocks", actual, uvx::test::textModeCopy(text));
    uvx::fuzz::expectTrue("0x1A is seen exactly when the text holds one",
                          state.textEnded == (text.find('\x1a') != std::string::npos));
    return 0;
}
