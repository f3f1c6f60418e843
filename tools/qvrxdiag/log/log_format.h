// The bytes of a KelvoranLog.txt that the parser knows by heart: its line
// end, the dump markers, the header's labels and sizes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvrxdiag::logreader::format {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kBeginMarker = "--- File dump begins ---";
inline constexpr std::string_view kEndMarker = "---- File dump ends ----";
inline constexpr std::string_view kVersionLabel = "Log File Version : ";
inline constexpr std::string_view kStartLabel = "Start Date : ";
inline constexpr std::string_view kEndLabel = "End Date : ";
// The header's first and third line: this many '*'.
inline constexpr size_t kRuleSize = 70;
inline constexpr size_t kBannerIndent = 8;
// "Wed Jun 11 09:05:07 2008"
inline constexpr size_t kTimeTextSize = 24;
// An End Date line: the label, the time text with its line end, " " and a
// line end.
inline constexpr size_t kEndDateLineSize = 40;
// The placeholder's last line while the log is open, and what is left of
// it after the close wrote the shorter End Date line over it.
inline constexpr size_t kPlaceholderSpaces = 12;
inline constexpr size_t kLeftOverSpaces = 9;
// The header's lines, from the first rule to the close's left-over spaces.
inline constexpr size_t kHeaderLines = 9;
// The header line that holds the End Date.
inline constexpr size_t kEndDateLine = 7;

}  // namespace qvrxdiag::logreader::format
