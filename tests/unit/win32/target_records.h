// The sizes of the platform's records that the library hands to Windows:
// 32-bit Windows, and x64, whose pointers make them larger.
#pragma once

#include <cstdint>

namespace uvx::test {

constexpr bool kX64 = sizeof(void*) == 8;
// IP_ADAPTER_INFO
constexpr uint32_t kExpectedAdapterRecordSize = kX64 ? 704 : 640;
// ICMP_ECHO_REPLY
constexpr uint32_t kExpectedEchoReplySize = kX64 ? 40 : 28;

}  // namespace uvx::test
