// The fixture of every log test: the library as at load, the platform table
// at its defaults but for the fake clock and registry, and an empty current
// directory.
#pragma once

#include "library_fixture.h"
#include "log/log.h"
#include "test_support.h"

namespace uvx::test {

class LogTest : public LibraryTest {
protected:
    void TearDown() override {
        LibraryTest::TearDown();
        EXPECT_EQ(FakeRegistry::openKeys, 0) << "a registry key was left open";
    }
    std::string log() const { return readFile("KelvoranLog.txt"); }

    ScratchDirectory scratch_;
    FakeClock clock_;
    FakeRegistry registry_;
};

}  // namespace uvx::test
