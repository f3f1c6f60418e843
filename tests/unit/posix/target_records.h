// The sizes of the records that the Linux stand-ins fill: the 32-bit Windows
// sizes, kept with 64-bit pointers.
#pragma once

#include <cstdint>

namespace uvx::test {

constexpr uint32_t kExpectedAdapterRecordSize = 640;
constexpr uint32_t kExpectedEchoReplySize = 28;

}  // namespace uvx::test
