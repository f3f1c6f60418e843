// The time text comes from the library's own formatter, on the real
// conversion of the target (the tests run with TZ=UTC).
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "log/time_text.h"
#include "platform/platform.h"
#include "test_support.h"

namespace uvx::test {
namespace {

using TimeText = LibraryTest;

TEST_F(TimeText, FormatsRealLocalTimeWithZeroPaddedFields) {
    struct {
        int64_t seconds;
        const char* text;
    } const cases[] = {
        {0, "Thu Jan 01 00:00:00 1970"},
        {1213175107, "Wed Jun 11 09:05:07 2008"},
        {1212570301, "Wed Jun 04 09:05:01 2008"},  // day 4 as "04", never " 4"
        {2147483647, "Tue Jan 19 03:14:07 2038"},
        {2147483648, "Tue Jan 19 03:14:08 2038"},  // past a 32-bit clock
        {4102444800, "Fri Jan 01 00:00:00 2100"},
    };
    for (const auto& c : cases) {
        char text[kTimeTextLength + 1];
        formatTimeText(c.seconds, text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

TEST_F(TimeText, ConversionOutOfRangeGivesTheEpoch) {
    Replace conversion(platform.localTime, [](int64_t, CalendarTime* out) {
        *out = {12345, 0, 1, 0, 0, 0, 0};  // a five-digit year would not fit
        return true;
    });
    char text[kTimeTextLength + 1];
    formatTimeText(0, text);
    EXPECT_STREQ(text, kEpochTimeText);
}

}  // namespace
}  // namespace uvx::test
