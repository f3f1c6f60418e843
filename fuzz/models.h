// How the fuzz targets report a difference from their models. The models of
// what a text-mode stream does are the tests' own (test_support.h).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace uvx::fuzz {

// A difference from the model is a finding: show both and stop, so that
// libFuzzer keeps the input.
inline void expectSame(const char* what, const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::fprintf(stderr, "%s: differs from the model at byte %zu (%zu bytes, model %zu)\n", what,
                 at, actual.size(), expected.size());
    std::abort();
}

inline void expectTrue(const char* what, bool holds) {
    if (holds) return;
    std::fprintf(stderr, "%s: does not hold\n", what);
    std::abort();
}

}  // namespace uvx::fuzz
