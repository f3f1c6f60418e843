// What the log's fuzz targets run in: one scratch directory, made current for
// the whole run, the platform table at its defaults, and the tests' fixed
// clock. Each input then starts from the log's load values.
#pragma once

#include "platform/platform.h"
#include "test_support.h"

namespace uvx::fuzz {

struct Setting {
    test::ScratchDirectory scratch;
    // The in-memory registry, unless the target answers the registry itself.
    explicit Setting(bool fakeRegistry) {
        platform = platformDefaults();
        test::FakeClock::now = test::FakeClock::at(2008, 6, 11, 9, 5, 7);
        test::FakeClock::install();
        if (fakeRegistry) test::FakeRegistry::install();
    }
};

}  // namespace uvx::fuzz
