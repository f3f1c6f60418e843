// Entries with arbitrary bytes: a run of calls (entries with arbitrary
// levels, messages, module names and versions; level changes; closes and
// reopenings) against a model of the log kept beside it. After the run the
// log file must equal the model's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/log.h"
#include "models.h"
#include "setting.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace {

using uvx::fuzz::expectSame;
using uvx::fuzz::expectTrue;
using uvx::test::textModeWrite;

// The log as the calls below should leave it.
struct LogModel {
    int32_t level = 2;
    char lastModuleChar = ' ';
    bool created = false;
    bool open = false;
    bool creationStream = false;  // the open stream is the one that created the file
    std::string file;

    void createIfMissing() {
        if (created || level == QVRX_LOG_LEVEL_OFF) return;
        created = open = creationStream = true;
        file = uvx::test::logHeader(uvx::test::kStart);
    }
    void openForWriting() {
        if (!created) {
            createIfMissing();
        } else if (!open) {
            open = true;
            creationStream = false;
        }
    }
    void write(int32_t entryLevel, const std::string& message, const std::string& module,
               const std::string& version) {
        if (entryLevel < level) return;
        openForWriting();
        if (!open) return;
        // The second character, or the terminator of a shorter name.
        const char current = module.size() >= 2 ? module[1] : '\0';
        if (current != lastModuleChar) {
            file += textModeWrite("\n" + module + " " + version + " " + uvx::test::kStart + "\n\n");
            lastModuleChar = current;
        }
        file += textModeWrite("\n" + message);
    }
    void close() {
        if (!open) return;
        const std::string line = std::string("End Date : ") + uvx::test::kStart + "\r\n \r\n";
        if (creationStream)
            file.replace(271, line.size(), line);
        else
            file += line;
        open = false;
    }
    void init() {
        if (level == QVRX_LOG_LEVEL_OFF) return;
        if (!created)
            createIfMissing();
        else if (!open)
            open = true, creationStream = false;  // reopened through the registry record
    }
};

// Texts as a host passes them: NUL-terminated, so they end at the first NUL.
std::string text(FuzzedDataProvider& input, size_t maxLength) {
    const std::string bytes = input.ConsumeRandomLengthString(maxLength);
    return std::string(bytes.c_str());
}

int32_t someLevel(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return input.ConsumeIntegralInRange<int32_t>(-3, 4);
        case 1:
            return QVRX_LOG_LEVEL_OFF + input.ConsumeIntegralInRange<int32_t>(-1, 1);
        default:
            return input.ConsumeIntegral<int32_t>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uvx::fuzz::Setting setting(true);
    uvx::logUnload();
    std::remove("KelvoranLog.txt");

    FuzzedDataProvider input(data, size);
    LogModel model;
    for (int call = 0; call < 64 && input.remaining_bytes() > 0; ++call) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: {
                const int32_t level = someLevel(input);
                expectTrue("QVRXSetLogLevel gives 0", QVRXSetLogLevel(level) == 0);
                model.level = level;
                break;
            }
            case 1:
                expectTrue("QVRXCloseLog gives 0", QVRXCloseLog() == 0);
                model.close();
                break;
            case 2:
                expectTrue("QVRXInitLog gives 0", QVRXInitLog() == 0);
                model.init();
                break;
            default: {
                // Mostly at levels that pass the filter.
                const int32_t level = input.ConsumeBool() ? 2 : someLevel(input);
                const std::string module = text(input, 40);
                const std::string version = text(input, 16);
                const std::string message = text(input, 2000);
                expectTrue(
                    "QVRXWriteLog gives 0",
                    QVRXWriteLog(level, message.c_str(), module.c_str(), version.c_str()) == 0);
                model.write(level, message, module, version);
                break;
            }
        }
    }
    uvx::test::logFlush();
    expectSame("the log", uvx::test::readFile("KelvoranLog.txt"), model.file);
    return 0;
}
