// What the process holds open, for the tests that make sure a call leaves
// nothing behind: descriptors on Linux, handles of any kind (files, keys,
// sockets, processes, threads) on Windows.
#pragma once

namespace uvx::test {

// The count of what the process has open now; -1 when it cannot be had.
int openHandleCount();

}  // namespace uvx::test
