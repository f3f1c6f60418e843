// What the adapter configuration dump runs on Linux, and the full disk's error.
#pragma once

#include <cstdint>

namespace uvx::test {

constexpr char kSampleSystemDirectory[] = "/usr/sbin";
constexpr char kSampleSystemDirectoryWithSeparator[] = "/usr/sbin/";
constexpr char kExpectedDumpCommand[] = "\"/usr/sbin/ip\" address show";

// What a write to a full disk fails with.
constexpr int32_t kDiskFullError = 28;  // ENOSPC

}  // namespace uvx::test
