#include "log_header.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "log_format.h"

namespace qvrxdiag::logreader {
namespace {

using namespace format;  // NOLINT(google-build-using-namespace): the format's own names

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool digits(std::string_view text, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// 1 to 12, or 0 when `name` is no month's.
int monthNumber(std::string_view name) {
    for (int i = 0; i < 12; ++i)
        if (name == kMonths[i]) return i + 1;
    return 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A line of `label` and a time text, which goes into `time`.
bool timeAfter(std::string_view line, std::string_view label, std::string* time) {
    if (line.size() != label.size() + kTimeTextSize || !startsWith(line, label)) return false;
    *time = std::string(line.substr(label.size()));
    return isTimeText(*time);
}

}  // namespace

bool isTimeText(std::string_view text) {
    if (text.size() != kTimeTextSize) return false;
    if (text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        text[19] != ' ')
        return false;
    const std::string_view day = text.substr(0, 3);
    if (std::none_of(std::begin(kDays), std::end(kDays),
                     [day](const char* name) { return day == name; }))
        return false;
    if (monthNumber(text.substr(4, 3)) == 0) return false;
    if (!digits(text, 8, 2) || !digits(text, 11, 2) || !digits(text, 14, 2) ||
        !digits(text, 17, 2) || !digits(text, 20, 4))
        return false;
    const int dayOfMonth = number(text, 8, 2);
    return dayOfMonth >= 1 && dayOfMonth <= 31 && number(text, 11, 2) <= 23 &&
           number(text, 14, 2) <= 59 && number(text, 17, 2) <= 60;
}

HeaderLine readHeaderLine(size_t number, std::string_view line, LogHeader* header,
                          std::string* endText) {
    bool expected = false;
    switch (number) {
        case 1:
        case 3:
            expected = line == std::string(kRuleSize, '*');
            break;
        case 2:
            expected = startsWith(line, std::string(kBannerIndent, ' '));
            if (expected) header->banner = std::string(line.substr(kBannerIndent));
            break;
        case 4:
            expected = startsWith(line, kVersionLabel);
            if (expected) header->logFileVersion = std::string(line.substr(kVersionLabel.size()));
            break;
        case 5:
            expected = timeAfter(line, kStartLabel, &header->start);
            if (!expected) header->start.clear();
            break;
        case 6:
            expected = line == " ";
            break;
        case kEndDateLine:
            expected = timeAfter(line, kEndLabel, endText);
            break;
        case 8:
            // The placeholder's spaces while the log is open; after the
            // close, a line of one space and one of nine.
            if (line == std::string(kPlaceholderSpaces, ' ')) return HeaderLine::Placeholder;
            expected = line == " ";
            break;
        case 9:
            expected = line == std::string(kLeftOverSpaces, ' ');
            break;
    }
    return expected ? HeaderLine::Expected : HeaderLine::Unexpected;
}

bool isEndDateLine(std::string_view bytes) {
    if (bytes.size() < kEndDateLineSize || !startsWith(bytes, kEndLabel)) return false;
    const std::string_view rest = bytes.substr(kEndLabel.size());
    return isTimeText(rest.substr(0, kTimeTextSize)) &&
           rest.substr(kTimeTextSize, 5) == "\r\n \r\n";
}

HeaderRead readLogHeader(LineWindow& window) {
    HeaderRead read;
    if (window.atEnd(0)) {
        read.problems.push_back({"no-header", 1, "the file is empty"});
        return read;
    }
    if (!window.startsWith(0, std::string(kRuleSize, '*') + std::string(kLineEnd))) {
        read.problems.push_back(
            {"no-header", 1,
             "the file has no header: it was not created as a log but opened for appending, as "
             "a closed log is reopened; when the host had changed its current directory in "
             "between, the run's first part is in the KelvoranLog.txt of the directory it was "
             "created in"});
        return read;
    }
    read.header.present = true;
    std::string endText;
    for (size_t number = 1; number <= kHeaderLines; ++number) {
        const uint64_t end = window.findLineEnd(read.bodyAt);
        if (end == kNone) {
            read.problems.push_back(
                {"header-cut-off", number,
                 "the file ends inside the header, in its line " + std::to_string(number)});
            read.bodyAt = window.end();
            return read;
        }
        const HeaderLine line =
            readHeaderLine(number, window.view(read.bodyAt, end), &read.header, &endText);
        if (line == HeaderLine::Unexpected) {
            read.problems.push_back({"header-damaged", number,
                                     "the header's line " + std::to_string(number) +
                                         " is not what the header holds there; the rest is "
                                         "read as entries"});
            return read;
        }
        read.bodyAt = end + kLineEnd.size();
        if (line == HeaderLine::Placeholder) {
            read.open = true;
            return read;
        }
    }
    read.header.end = endText;
    read.header.closed = true;
    return read;
}

std::string isoTime(const std::string& timeText) {
    if (!isTimeText(timeText)) return "";
    char iso[32];
    std::snprintf(iso, sizeof iso, "%.4s-%02d-%.2sT%.8s", timeText.c_str() + 20,
                  monthNumber(std::string_view(timeText).substr(4, 3)), timeText.c_str() + 8,
                  timeText.c_str() + 11);
    return iso;
}

}  // namespace qvrxdiag::logreader
