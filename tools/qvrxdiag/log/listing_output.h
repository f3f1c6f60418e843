// qvrxdiag log: where a listing goes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvrxdiag::logreader {

// Where a listing goes.
class ListingOutput {
public:
    virtual ~ListingOutput() = default;
    virtual void write(std::string_view text) = 0;
};

// A listing into a string.
class TextOutput : public ListingOutput {
public:
    void write(std::string_view text) override { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// `count` times `text`, written a block at a time: an entry's run of line
// ends may be as long as the file.
inline void writeRepeated(ListingOutput& out, std::string_view text, uint64_t count) {
    if (count == 0) return;
    constexpr uint64_t kBlock = 1024;
    std::string block;
    for (uint64_t i = 0; i < std::min(count, kBlock); ++i) block += text;
    for (; count >= kBlock; count -= kBlock) out.write(block);
    out.write(std::string_view(block).substr(0, static_cast<size_t>(count) * text.size()));
}

}  // namespace qvrxdiag::logreader
