// What the adapter configuration dump runs on Linux.
#pragma once

namespace uvx::test {

// The directory the system's GetSystemDirectoryA gives, where `ip` is found
// with /usr merged (as on Debian), and what the fakes give.
constexpr char kSystemDirectory[] = "/usr/sbin";
constexpr char kSystemDirectoryWithSeparator[] = "/usr/sbin/";
constexpr char kExpectedDumpCommand[] = "\"/usr/sbin/ip\" address show > qvrxtemp.dat";

}  // namespace uvx::test
