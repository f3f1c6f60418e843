/*
 * Cuts the source's blocks into lines at CR LF and appends them to one string that slides along
 * the log. Lookups that need more bytes pull lines until they have an answer or the source ends,
 * and dropTo cuts off the front. Positions keep counting through both, so `dropped_` turns them
 * into indexes. The gaps, added by pullLine and taken off by passSkipped, correct file offsets and
 * line numbers for overlong lines.
 */
#include "log_window.h"

#include <algorithm>
#include <cstring>

#include "log_format.h"

namespace qvrxdiag::logreader {
namespace {

constexpr size_t kBlockSize = 65536;

}  // namespace

LineWindow::LineWindow(ByteSource& source) : source_(source) { block_.resize(kBlockSize); }

bool LineWindow::fillBlock() {
    if (blockAt_ < blockSize_) return true;
    if (sourceEnded_) return false;
    blockAt_ = 0;
    blockSize_ = source_.read(block_.data(), block_.size());
    if (blockSize_ == 0) sourceEnded_ = true;
    return blockSize_ > 0;
}

bool LineWindow::pullLine() {
    const size_t start = window_.size();
    const uint64_t line = linesPulled_;
    uint64_t length = 0;
    uint64_t lineFeeds = 0;
    bool crLf = false;
    while (!crLf && fillBlock()) {
        const char* from = block_.data() + blockAt_;
        const size_t available = blockSize_ - blockAt_;
        const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', available));
        const size_t take = lineFeed ? static_cast<size_t>(lineFeed - from) + 1 : available;
        if (lineFeed) {
            ++lineFeeds;
            // A line feed that comes first in a block has its CR in the block before, so that byte
            // is kept in `lastByte_`.
            crLf = (take >= 2 ? from[take - 2] : lastByte_) == '\r';
        }
        length += take;
        if (length <= kLongestLine) window_.append(from, take);
        lastByte_ = from[take - 1];
        blockAt_ += take;
    }
    linesPulled_ += lineFeeds;
    if (length == 0) return false;
    empty_ = false;
    if (length > kLongestLine) {
        window_.resize(start);
        if (crLf) window_ += format::kLineEnd;
        const uint64_t kept = crLf ? format::kLineEnd.size() : 0;
        // 2,000,000 bytes and a CR LF give a length of 2,000,002: the CR LF stays and 2,000,000
        // count as removed. Its line feed is taken off too, since lineAt finds it in the window.
        gaps_.push_back({dropped_ + start, length - kept, lineFeeds - (crLf ? 1 : 0), line, false});
    }
    return true;
}

bool LineWindow::has(uint64_t at) {
    // Checked again after each pull: an overlong last line without CR LF is pulled but adds no
    // byte.
    while (at >= end())
        if (!pullLine()) return false;
    return true;
}

bool LineWindow::startsWith(uint64_t at, std::string_view text) {
    // `text` must not be empty, or the position wraps at 0.
    return has(at + text.size() - 1) &&
           std::string_view(window_).substr(at - dropped_, text.size()) == text;
}

std::string_view LineWindow::view(uint64_t from, uint64_t to) const {
    return std::string_view(window_).substr(from - dropped_, to - from);
}

uint64_t LineWindow::find(std::string_view text, uint64_t from) const {
    const size_t found = window_.find(text, from - dropped_);
    return found == std::string::npos ? kNone : dropped_ + found;
}

uint64_t LineWindow::findLineEnd(uint64_t from) {
    for (;;) {
        if (from >= dropped_) {
            const uint64_t found = find(format::kLineEnd, from);
            if (found != kNone) return found;
        }
        if (!pullLine()) return kNone;
    }
}

uint64_t LineWindow::fileOffset(uint64_t at) const {
    uint64_t offset = at + removedBefore_;
    for (const Gap& gap : gaps_)
        if (gap.at <= at) offset += gap.removed;
    return offset;
}

uint64_t LineWindow::lineAt(uint64_t at) {
    for (Gap& gap : gaps_) {
        if (gap.counted || gap.at > at) continue;
        lineAtCounted_ += gap.lineFeeds;
        gap.counted = true;
    }
    if (at <= countedTo_) return lineAtCounted_;  // pieces come in file order
    const std::string_view counted = view(countedTo_, at);
    lineAtCounted_ += static_cast<uint64_t>(std::count(counted.begin(), counted.end(), '\n'));
    countedTo_ = at;
    return lineAtCounted_;
}

void LineWindow::dropTo(uint64_t at) {
    // Counts the line feeds before they are erased; lineAt could not view them later.
    lineAt(at);
    // Erasing moves all that remains, so it waits until a block's worth can go.
    if (at - dropped_ < kBlockSize) return;
    window_.erase(0, at - dropped_);
    dropped_ = at;
}

std::optional<SkippedLine> LineWindow::passSkipped(uint64_t at) {
    if (gaps_.empty() || gaps_.front().at > at) return std::nullopt;
    const SkippedLine skipped{gaps_.front().line, gaps_.front().removed};
    removedBefore_ += gaps_.front().removed;
    gaps_.pop_front();
    return skipped;
}

}  // namespace qvrxdiag::logreader
