// What the adapter configuration dump runs on Windows.
#pragma once

namespace uvx::test {

// The directory the system's GetSystemDirectoryA gives (Wine's), and what
// the fakes give.
constexpr char kSystemDirectory[] = "C:\\windows\\system32";
constexpr char kSystemDirectoryWithSeparator[] = "C:\\windows\\system32\\";
constexpr char kExpectedDumpCommand[] =
    "\"C:\\windows\\system32\\ipconfig.exe\" /all > qvrxtemp.dat";

}  // namespace uvx::test
