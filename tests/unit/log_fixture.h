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
    void SetUp() override {
        LibraryTest::SetUp();
        FakeClock::now = FakeClock::at(2008, 6, 11, 9, 5, 7);
        FakeClock::install();
        FakeRegistry::install();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        EXPECT_EQ(FakeRegistry::openKeys, 0) << "a registry key was left open";
    }
    std::string log() const { return readFile("KelvoranLog.txt"); }

    ScratchDirectory scratch_;
};

}  // namespace uvx::test
