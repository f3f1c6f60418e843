// qvrxdiag log --json: writes one JSON object a line, field by field, by
// the 7-bit rule of json_text.h. A string field may be written in parts as
// it is read (a dump's text, an entry's run of line ends), so that no part
// of the log is held whole.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "listing_output.h"

namespace qvrxdiag::logreader {

class JsonLineWriter {
public:
    // Opens the object.
    explicit JsonLineWriter(ListingOutput& out);
    void field(const char* name, const nlohmann::ordered_json& value);
    // A string field, up to its opening quote; its parts follow.
    void openString(const char* name);
    void stringPart(std::string_view text);
    // `count` line feeds in the string, a block at a time.
    void lineFeeds(uint64_t count);
    void closeString();
    // Closes the object and its line.
    void close();

private:
    std::string key(const char* name);

    ListingOutput& out_;
    bool first_ = true;
};

}  // namespace qvrxdiag::logreader
