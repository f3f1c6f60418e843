// What the adapter configuration dump runs on Linux, and the full disk's error.
#pragma once

#include <cstdint>

namespace uvx::test {

// The directory the system's GetSystemDirectoryA gives, where `ip` is found
// with /usr merged (as on Debian), and what the fakes give.
constexpr char kSystemDirectory[] = "/usr/sbin";
constexpr char kSystemDirectoryWithSeparator[] = "/usr/sbin/";
constexpr char kExpectedDumpCommand[] = "\"/usr/sbin/ip\" address show";

// What a write to a full disk fails with.
constexpr int32_t kDiskFullError = 28;  // ENOSPC

}  // namespace uvx::test
