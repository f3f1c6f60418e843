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

// What the conversion gives, at the edges of each field's range: inside it
// the fields are written as they are (second 60 is a leap second), one past
// it the epoch's text stands in.
CalendarTime converted;

TEST_F(TimeText, FieldsAtTheEdgesOfTheirRanges) {
    Replace conversion(platform.localTime, [](int64_t, CalendarTime* out) {
        *out = converted;
        return true;
    });
    const CalendarTime last{2016, 11, 31, 6, 23, 59, 60};  // year, month, day, weekday, h, m, s
    const struct {
        CalendarTime fields;
        const char* text;
    } cases[] = {
        {last, "Sat Dec 31 23:59:60 2016"},
        {{0, 0, 1, 0, 0, 0, 0}, "Sun Jan 01 00:00:00 0000"},
        {{9999, 11, 31, 6, 23, 59, 59}, "Sat Dec 31 23:59:59 9999"},
        {{2016, 11, 31, 6, 23, 59, 61}, kEpochTimeText},
        {{2016, 11, 31, 6, 23, 60, 0}, kEpochTimeText},
        {{2016, 11, 31, 6, 24, 0, 0}, kEpochTimeText},
        {{2016, 11, 31, 7, 0, 0, 0}, kEpochTimeText},
        {{2016, 11, 32, 6, 0, 0, 0}, kEpochTimeText},
        {{2016, 11, 0, 6, 0, 0, 0}, kEpochTimeText},
        {{2016, 12, 31, 6, 0, 0, 0}, kEpochTimeText},
        {{10000, 0, 1, 0, 0, 0, 0}, kEpochTimeText},  // a five-digit year would not fit
        {{-1, 0, 1, 0, 0, 0, 0}, kEpochTimeText},
        {{2016, -1, 1, 0, 0, 0, 0}, kEpochTimeText},
        {{2016, 0, 1, -1, 0, 0, 0}, kEpochTimeText},
        {{2016, 0, 1, 0, -1, 0, 0}, kEpochTimeText},
        {{2016, 0, 1, 0, 0, -1, 0}, kEpochTimeText},
        {{2016, 0, 1, 0, 0, 0, -1}, kEpochTimeText},
    };
    for (const auto& c : cases) {
        converted = c.fields;
        char text[kTimeTextLength + 1];
        formatTimeText(0, text);
        EXPECT_STREQ(text, c.text) << c.fields.year << "-" << c.fields.month << "-" << c.fields.day
                                   << " " << c.fields.weekday << " " << c.fields.hour << ":"
                                   << c.fields.minute << ":" << c.fields.second;
    }
}

}  // namespace
}  // namespace uvx::test
