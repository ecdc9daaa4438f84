// Standard input taken line by line, the same way on every system.
#include "console.h"

#include "utf8.h"

Console::Input Console::readLine(std::u16string& line)
{
    constexpr std::size_t Chunk = 4096;
    std::size_t searched = 0; // bytes of pending_ already known to hold no LF
    for (;;) {
        const std::size_t lineFeed = pending_.find('\n', searched);
        if (lineFeed != std::string::npos) {
            std::string_view taken(pending_.data(), lineFeed);
            if (!taken.empty() && taken.back() == '\r')
                taken.remove_suffix(1);
            if (taken.size() > MaxInputLine) {
                pending_.erase(0, lineFeed + 1);
                return Input::TooLong;
            }
            line = fromUtf8(taken);
            pending_.erase(0, lineFeed + 1);
            return Input::Line;
        }
        searched = pending_.size();
        if (pending_.size() > MaxInputLine + 1)
            return Input::TooLong;
        if (ended_) {
            if (pending_.empty())
                return Input::End;
            // A last line without its line end is a line all the same, within the same limit.
            if (pending_.size() > MaxInputLine) {
                pending_.clear();
                return Input::TooLong;
            }
            line = fromUtf8(pending_);
            pending_.clear();
            return Input::Line;
        }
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
