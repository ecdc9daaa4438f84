// Standard input taken line by line, the same way on every system.
#include "console.h"

// Asks lines_ for a line first and reads standard input only when it needs more, so lines left
// from an earlier read come without another.
Console::Input Console::readLine(std::u16string& line)
{
    constexpr std::size_t Chunk = 4096;
    for (;;) {
        switch (lines_.take(line)) {
        case InputLines::Take::Line:
            return Input::Line;
        case InputLines::Take::End:
            return Input::End;
        case InputLines::Take::TooLong:
            return Input::TooLong;
        case InputLines::Take::NotUtf8:
            return Input::NotUtf8;
        case InputLines::Take::More:
            break;
        }
        char bytes[Chunk];
        const long got = readInput(bytes, Chunk);
        if (got < 0)
            return Input::Failed;
        // Zero bytes does not return Input::End here: lines_ is told, and the next take decides
        // the result.
        if (got == 0)
            lines_.end();
        else
            lines_.add({bytes, static_cast<std::size_t>(got)});
    }
}
