// The file dump's text translation, fed with random bytes cut into random
// blocks: the blocks together must come out as the model's whole-file copy,
// however the text is cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "log/text_translation.h"
#include "models.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The text comes first; what is left of the input cuts it into blocks.
    const std::string text = input.ConsumeRandomLengthString();

    std::string actual;
    uvx::TextReadState state;
    size_t at = 0;
    while (at < text.size()) {
        // Empty blocks are allowed: they must change nothing.
        const size_t length = input.remaining_bytes() > 0
                                  ? input.ConsumeIntegralInRange<size_t>(0, text.size() - at)
                                  : text.size() - at;
        // Its own buffer of exactly the room promised, so that the sanitizer
        // sees a byte written beyond it.
        std::string block = text.substr(at, length);
        std::string out(2 * length, '\0');
        size_t translated = length;
        const char* written = uvx::translateTextBlock(block.data(), &translated, &state, &out[0]);
        uvx::fuzz::expectTrue("the text is the block or the output buffer",
                              written == block.data() || written == out.data());
        uvx::fuzz::expectTrue("no more than the room given",
                              translated <= (written == out.data() ? out.size() : length));
        actual.append(written, translated);
        at += length;
    }

    uvx::fuzz::expectSame("translated blocks", actual, uvx::test::textModeCopy(text));
    uvx::fuzz::expectTrue("0x1A is seen exactly when the text holds one",
                          state.textEnded == (text.find('\x1a') != std::string::npos));
    return 0;
}
