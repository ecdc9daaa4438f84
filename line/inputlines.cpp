// Lines of standard input, the same way on every system.
#include "inputlines.h"

#include "utf8.h"

#include <algorithm>

InputLines::Take InputLines::take(std::u16string& line)
{
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    // Decided once its three bytes are in, or as soon as a byte differs: an interactive first
    // line shorter than the mark is not held back. Until then no LF is looked for: the bytes
    // are a part of the mark, which holds none.
    if (!startTaken_) {
        const std::size_t seen = std::min(pending_.size(), ByteOrderMark.size());
        if (ended_ || pending_.compare(0, seen, ByteOrderMark, 0, seen) != 0) {
            startTaken_ = true;
        } else if (seen == ByteOrderMark.size()) {
            pending_.erase(0, seen);
            startTaken_ = true;
        } else {
            return Take::More;
        }
    }
    const std::size_t lineFeed = pending_.find('\n', searched_);
    const bool complete = lineFeed != std::string::npos;
    // A last line without its line end is a line all the same, within the same limit.
    if (complete || (ended_ && !pending_.empty())) {
        std::string_view taken(pending_.data(), complete ? lineFeed : pending_.size());
        if (complete && !taken.empty() && taken.back() == '\r')
            taken.remove_suffix(1);
        ++lines_;
        Take result = Take::Line;
        if (taken.size() > maxLine_)
            result = Take::TooLong;
        else if (!isUtf8(taken))
            result = Take::NotUtf8;
        else
            line = fromUtf8(taken);
        pending_.erase(0, complete ? lineFeed + 1 : pending_.size());
        searched_ = 0;
        return result;
    }
    if (ended_)
        return Take::End;
    searched_ = pending_.size();
    // Its CR may yet be followed by LF, so the line is too long only past one more byte.
    return pending_.size() > maxLine_ + 1 ? Take::TooLong : Take::More;
}
