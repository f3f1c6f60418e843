// What the adapter configuration dump runs on Linux.
#pragma once

namespace uvx::test {

constexpr char kSampleSystemDirectory[] = "/usr/sbin";
constexpr char kSampleSystemDirectoryWithSeparator[] = "/usr/sbin/";
constexpr char kExpectedDumpCommand[] = "\"/usr/sbin/ip\" address show > qvrxtemp.dat";

}  // namespace uvx::test
