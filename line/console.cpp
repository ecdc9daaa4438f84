// Standard input taken line by line, the same way on every system.
#include "console.h"

#include "utf8.h"

#include <algorithm>
#include <string_view>

Console::Input Console::readLine(std::u16string& line)
{
    constexpr std::size_t Chunk = 4096;
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::size_t searched = 0; // bytes of pending_ already known to hold no LF
    for (;;) {
        // Decided once its three bytes are in, or as soon as a byte differs: an interactive
        // first line shorter than the mark is not held back. Until then no LF is looked for:
        // the bytes are a part of the mark, which holds none.
        if (!startTaken_) {
            const std::size_t seen = std::min(pending_.size(), ByteOrderMark.size());
            if (ended_ || pending_.compare(0, seen, ByteOrderMark, 0, seen) != 0) {
                startTaken_ = true;
            } else if (seen == ByteOrderMark.size()) {
                pending_.erase(0, seen);
                searched = 0;
                startTaken_ = true;
            }
        }
        const std::size_t lineFeed = startTaken_ ? pending_.find('\n', searched) : std::string::npos;
        const bool complete = lineFeed != std::string::npos;
        // A last line without its line end is a line all the same, within the same limit.
        if (complete || (ended_ && !pending_.empty())) {
            std::string_view taken(pending_.data(), complete ? lineFeed : pending_.size());
            if (complete && !taken.empty() && taken.back() == '\r')
                taken.remove_suffix(1);
            ++lines_;
            Input result = Input::Line;
            if (taken.size() > MaxInputLine)
                result = Input::TooLong;
            else if (!isUtf8(taken))
                result = Input::NotUtf8;
            else
                line = fromUtf8(taken);
            pending_.erase(0, complete ? lineFeed + 1 : pending_.size());
            return result;
        }
        if (ended_)
            return Input::End;
        searched = pending_.size();
        if (pending_.size() > MaxInputLine + 1)
            return Input::TooLong;
        const std::size_t had = pending_.size();
        pending_.resize(had + Chunk);
        const long got = readInput(pending_.data() + had, Chunk);
        pending_.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got < 0)
            return Input::Failed;
        if (got == 0)
            ended_ = true;
    }
}
