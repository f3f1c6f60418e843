// The fixture of every log test: the log state at its load values, the
// platform table at its defaults but for the fake clock and registry, and an
// empty current directory.
#pragma once

#include "log/log.h"
#include "test_support.h"

namespace uvx::test {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        logUnload();
        platform = platformDefaults();
        FakeClock::now = FakeClock::at(2008, 6, 11, 9, 5, 7);
        FakeClock::install();
        FakeRegistry::install();
    }
    void TearDown() override {
        logUnload();
        EXPECT_EQ(FakeRegistry::openKeys, 0) << "a registry key was left open";
        platform = platformDefaults();
    }
    std::string log() const { return readFile("KelvoranLog.txt"); }

    ScratchDirectory scratch_;
};

}  // namespace uvx::test
