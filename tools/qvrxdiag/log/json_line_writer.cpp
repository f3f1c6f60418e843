#include "json_line_writer.h"

#include "json_text.h"

namespace qvrxdiag::logreader {

JsonLineWriter::JsonLineWriter(ListingOutput& out) : out_(out) { out_.write("{"); }

std::string JsonLineWriter::key(const char* name) {
    const bool first = first_;
    first_ = false;
    return std::string(first ? "\"" : ",\"") + name + "\":";
}

void JsonLineWriter::field(const char* name, const nlohmann::ordered_json& value) {
    out_.write(key(name) + asciiJson(value));
}

void JsonLineWriter::openString(const char* name) { out_.write(key(name) + "\""); }

void JsonLineWriter::stringPart(std::string_view text) { out_.write(asciiJsonText(text)); }

void JsonLineWriter::lineFeeds(uint64_t count) { writeRepeated(out_, "\\n", count); }

void JsonLineWriter::closeString() { out_.write("\""); }

void JsonLineWriter::close() { out_.write("}\n"); }

}  // namespace qvrxdiag::logreader
