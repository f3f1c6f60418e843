// The log's time text: "Wed Jun 11 09:05:07 2008" and a line feed.
#pragma once

#include <cstdint>

namespace uvx {

constexpr int kTimeTextLength = 24;

// What a moment reads as when the clock or its conversion fails.
extern const char kEpochTimeText[kTimeTextLength + 1];

// Writes the local time of `seconds` as 24 characters and a terminator,
// made without the C library's locale-dependent formatters.
void formatTimeText(int64_t seconds, char (&text)[kTimeTextLength + 1]);

// The calendar clock's current reading, formatted.
void currentTimeText(char (&text)[kTimeTextLength + 1]);

}  // namespace uvx
