// qvrxdiag log: the header of a KelvoranLog.txt and the time texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <vector>

#include "log_parser.h"
#include "log_window.h"

namespace qvrxdiag::logreader {

// "Wed Jun 11 09:05:07 2008": the fields at their fixed places.
bool isTimeText(std::string_view text);

enum class HeaderLine { Expected, Unexpected, Placeholder };

// Header line `number` (from 1, without its line end) against the layout;
// takes its fields into `header`, and line 7's time text into `endText`.
HeaderLine readHeaderLine(size_t number, std::string_view line, LogHeader* header,
                          std::string* endText);

// Whether `bytes` (at least format::kEndDateLineSize of them) start with an
// End Date line.
bool isEndDateLine(std::string_view bytes);

// What is wrong with the header, for a warning.
struct HeaderProblem {
    const char* kind;  // "no-header", "header-cut-off", "header-damaged"
    uint64_t line;
    std::string message;
};

struct HeaderRead {
    LogHeader header;
    uint64_t bodyAt = 0;  // past the header, or at the first line that breaks its layout
    bool open = false;    // the header holds the placeholder of a log never closed
    std::vector<HeaderProblem> problems;
};

// The header at the window's start, line by line.
HeaderRead readLogHeader(LineWindow& window);

}  // namespace qvrxdiag::logreader
