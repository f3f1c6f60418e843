// What the log's fuzz targets run in: one scratch directory, made current for
// the whole run, and the tests' fixed clock, for the whole run; the rest of
// the platform table at its defaults. Each input then starts from the log's
// load values.
#pragma once

#include <optional>

#include "test_support.h"

namespace uvx::fuzz {

struct Setting {
    test::ScratchDirectory scratch;
    test::FakeClock clock;
    // The in-memory registry, unless the target answers the registry itself.
    std::optional<test::FakeRegistry> registry;
    explicit Setting(bool fakeRegistry) {
        if (fakeRegistry) registry.emplace();
    }
};

}  // namespace uvx::fuzz
