// The whole file dump on a real file: QVRXLogFileContents reads it in its
// 4096-byte blocks, and the log must hold the header, the begin marker, the
// model's copy of the file and the end marker, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>

#include "log/log.h"
#include "models.h"
#include "setting.h"
#include "test_support.h"
#include "ulmavexa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uvx::fuzz::Setting setting(true);
    uvx::logUnload();
    std::remove("KelvoranLog.txt");

    // Filler in front of the input moves its bytes across the block
    // boundaries at 4096 and 8192 without the fuzzer having to grow them.
    FuzzedDataProvider input(data, size);
    const size_t filler = input.ConsumeIntegralInRange<size_t>(0, 8191);
    std::string file(filler, 'f');
    file += input.ConsumeRemainingBytesAsString();
    uvx::test::writeFile("input.txt", file);

    uvx::fuzz::expectTrue("the dump succeeds", QVRXLogFileContents("input.txt") == 0);
    uvx::test::logFlush();
    uvx::fuzz::expectSame(
        "the log", uvx::test::readFile("KelvoranLog.txt"),
        uvx::test::logHeader(uvx::test::kStart) + uvx::test::dumped(uvx::test::textModeCopy(file)));
    uvx::fuzz::expectSame("the input file", uvx::test::readFile("input.txt"), file);
    return 0;
}
