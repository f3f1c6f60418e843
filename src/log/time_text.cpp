#include "log/time_text.h"

#include <cstring>

#include "platform/platform.h"

namespace uvx {

const char kEpochTimeText[kTimeTextLength + 1] = "Thu Jan 01 00:00:00 1970";

namespace {

const char kDayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// `count` decimal digits of `value`, zeros in front; by hand, since the
// C library's formatter costs more than the rest of a close.
char* putDigits(char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + count;
}

char* putName(char* at, const char (&name)[4]) {
    std::memcpy(at, name, 3);
    return at + 3;
}

}  // namespace

void formatTimeText(int64_t seconds, char (&text)[kTimeTextLength + 1]) {
    CalendarTime local{};
    // Anything the conversion gives that would not fit 24 characters counts as a failure.
    if (!platform.localTime(seconds, &local) || !inRange(local.weekday, 0, 6) ||
        !inRange(local.month, 0, 11) || !inRange(local.day, 1, 31) || !inRange(local.hour, 0, 23) ||
        !inRange(local.minute, 0, 59) || !inRange(local.second, 0, 60) ||
        !inRange(local.year, 0, 9999)) {
        std::memcpy(text, kEpochTimeText, sizeof text);
        return;
    }
    // "%s %s %02d %02d:%02d:%02d %04d"
    char* at = putName(text, kDayNames[local.weekday]);
    *at++ = ' ';
    at = putName(at, kMonthNames[local.month]);
    *at++ = ' ';
    at = putDigits(at, local.day, 2);
    *at++ = ' ';
    at = putDigits(at, local.hour, 2);
    *at++ = ':';
    at = putDigits(at, local.minute, 2);
    *at++ = ':';
    at = putDigits(at, local.second, 2);
    *at++ = ' ';
    at = putDigits(at, local.year, 4);
    *at = '\0';
}

void currentTimeText(char (&text)[kTimeTextLength + 1]) {
    const int64_t now = platform.time();
    // A reading of -1 means failure here, not the second before 1970.
    if (now == -1) {
        std::memcpy(text, kEpochTimeText, sizeof text);
        return;
    }
    formatTimeText(now, text);
}

}  // namespace uvx
