// What the adapter configuration dump runs on Windows, and the full disk's error.
#pragma once

#include <cstdint>

namespace uvx::test {

// The directory the system's GetSystemDirectoryA gives (Wine's), and what
// the fakes give.
constexpr char kSystemDirectory[] = "C:\\windows\\system32";
constexpr char kSystemDirectoryWithSeparator[] = "C:\\windows\\system32\\";
constexpr char kExpectedDumpCommand[] = "\"C:\\windows\\system32\\ipconfig.exe\" /all";

// What a write to a full disk fails with.
constexpr int32_t kDiskFullError = 112;  // ERROR_DISK_FULL

}  // namespace uvx::test
