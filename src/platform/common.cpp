/*
 * Forwards heap calls to the C library and repacks its broken-down time.
 */
#include "platform/common.h"

#include <cstdlib>

namespace uvx::common {

void* malloc(uint32_t size) { return std::malloc(size); }

void free(void* block) { std::free(block); }

CalendarTime calendarTime(const std::tm& parts) {
    // tm_year 108 becomes 2008; months stay 0 to 11.
    return {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday,
            parts.tm_hour,        parts.tm_min, parts.tm_sec};
}

}  // namespace uvx::common
