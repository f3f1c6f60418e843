// Writing to the log as a text-mode stream writes: every LF goes out as CR LF.
// The log is opened in binary on every target, so its bytes are the same
// everywhere; this is the one place that turns line feeds into line ends.
#pragma once

#include <cstddef>
#include <cstdio>

namespace uvx {

// False when the stream refused part of it; stops at the first refusal.
bool writeText(std::FILE* stream, const char* text, std::size_t length);
bool writeText(std::FILE* stream, const char* text);

}  // namespace uvx
