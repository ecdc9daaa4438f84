// Standard input taken line by line, the same way on every system.
#include "console.h"

#include "utf8.h"

Console::Input Console::readLine(std::u16string& line)
{
    constexpr std::size_t Chunk = 4096;
    std::size_t searched = 0; // bytes of pending_ already known to hold no LF
    for (;;) {
        const std::size_t lineFeed = pending_.find('\n', searched);
        const bool complete = lineFeed != std::string::npos;
        // A last line without its line end is a line all the same, within the same limit.
        if (complete || (ended_ && !pending_.empty())) {
            std::string_view taken(pending_.data(), complete ? lineFeed : pending_.size());
            if (complete && !taken.empty() && taken.back() == '\r')
                taken.remove_suffix(1);
            const bool tooLong = taken.size() > MaxInputLine;
            if (!tooLong)
                line = fromUtf8(taken);
            pending_.erase(0, complete ? lineFeed + 1 : pending_.size());
            return tooLong ? Input::TooLong : Input::Line;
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
