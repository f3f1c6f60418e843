// The base of every unit test that calls into the library: each test starts
// and ends with the library as a host finds it after loading it.
#pragma once

#include <gtest/gtest.h>

#include "frame/unload.h"
#include "platform/platform.h"

namespace uvx::test {

// The library's own unload, then the platform table at its defaults. The
// unload runs first, with the test's fakes still in place: what it releases
// may have come from them.
inline void resetLibrary() {
    unloadLibrary(false);
    platform = platformDefaults();
}

// Reset when the fixture is made, before the fakes among a derived
// fixture's members go in, and again when the test ends, while they are
// still in.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() { resetLibrary(); }
    void TearDown() override { resetLibrary(); }
};

}  // namespace uvx::test
