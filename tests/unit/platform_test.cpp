#include <gtest/gtest.h>

#include "platform/platform.h"

namespace uvx {
namespace {

// Every entry of the list has a default on this target: none is left null,
// which would compile and crash on the first call.
TEST(PlatformDefaults, EveryEntryHasOne) {
    const Platform& defaults = platformDefaults();
#define UVX_ENTRY(result, name, parameters) \
    EXPECT_NE(defaults.name, nullptr) << "no default for " #name;
#include "platform/entries.h"
#undef UVX_ENTRY
}

}  // namespace
}  // namespace uvx
