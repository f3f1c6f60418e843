// The Win32 defaults of the seam's entries.
#pragma once

#include "platform/platform.h"

// Every entry's default, declared from the list (entries.h): files.cpp
// defines the file entries, platform.cpp the others.
namespace uvx::win32::defaults {

// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define UVX_ENTRY(result, name, parameters) result name parameters;
#include "platform/entries.h"
#undef UVX_ENTRY

}  // namespace uvx::win32::defaults
