// Pieces both targets' defaults share.
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace uvx::common {

// The heap entries: the C library's malloc and free on either target.
void* malloc(uint32_t size);
void free(void* block);

// The fields of a broken-down C library time the log's time text needs.
CalendarTime calendarTime(const std::tm& parts);

}  // namespace uvx::common
