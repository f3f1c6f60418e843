// What the adapter configuration dump runs on Windows.
#pragma once

namespace uvx::test {

constexpr char kSampleSystemDirectory[] = "C:\\windows\\system32";
constexpr char kSampleSystemDirectoryWithSeparator[] = "C:\\windows\\system32\\";
constexpr char kExpectedDumpCommand[] =
    "\"C:\\windows\\system32\\ipconfig.exe\" /all > qvrxtemp.dat";

}  // namespace uvx::test
