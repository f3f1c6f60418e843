// The fixture of every log test: the library as at load, the platform table
// at its defaults but for the fake clock and registry, and an empty current
// directory.
#pragma once

#include "library_fixture.h"
#include "log/log.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace uvx::test {

class LogTest : public LibraryTest {
protected:
    void TearDown() override {
        LibraryTest::TearDown();
        EXPECT_EQ(FakeRegistry::openKeys, 0) << "a registry key was left open";
    }
    std::string log() const { return readFile("KelvoranLog.txt"); }

    // The clock at that time of the log's example day, 2008-06-11.
    static void at(int hour, int minute, int second) {
        FakeClock::now = FakeClock::at(2008, 6, 11, hour, minute, second);
    }

    // A host's usual run, each call at its time, the log closed at the end:
    // the log of the worked example.
    static void writeWorkedExample() {
        at(9, 5, 7);
        ASSERT_EQ(QVRXInitLog(), 0);
        at(9, 5, 9);
        EXPECT_EQ(QVRXWriteLog(2, "Coule not open file to dump", "Ulmavex", "1.2.0"), 0);
        at(9, 5, 10);
        EXPECT_EQ(QVRXWriteLog(2, "Call to GetAdaptersInfo failed.\n", "Ulmavex", "1.2.0"), 0);
        at(9, 5, 11);
        EXPECT_EQ(QVRXWriteLog(1, "any text", "Ulmavex", "1.2.0"), 0);
        at(9, 6, 30);
        EXPECT_EQ(QVRXWriteLog(3, "Port check passed", "Tester", "2.4"), 0);
        at(9, 6, 31);
        EXPECT_EQ(QVRXWriteLog(3, "Echo 12 ms", "Tester", "2.4"), 0);
        at(9, 17, 42);
        EXPECT_EQ(QVRXCloseLog(), 0);
    }

    ScratchDirectory scratch_;
    FakeClock clock_;
    FakeRegistry registry_;
};

}  // namespace uvx::test
