// The command's standard input and output, each in the system's own way: UTF-8 on POSIX and
// in a redirected stream on Windows, the console's own UTF-16 in a Windows console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Console {
public:
    // A line of standard input longer than this is refused rather than held in memory.
    static constexpr std::size_t MaxInputLine = 1 << 20;

    enum class Input {
        Line,    // a line, without its LF and the CR before it
        End,     // no more input
        TooLong, // a line of more than MaxInputLine bytes of UTF-8
        Failed,  // standard input could not be read
    };

    Console();
    Input readLine(std::u16string& line);
    // Each is written at once, in full: a script reading the output sees each line as it comes.
    // False when the stream is gone (a closed pipe) or fails.
    bool writeOutput(std::u16string_view text);
    bool writeError(std::u16string_view text);

private:
    // Up to `size` bytes of standard input, as UTF-8: 0 at its end, -1 when it fails.
    long readInput(char* bytes, std::size_t size);

    std::string pending_; // read but not yet taken as a line
    bool ended_ = false;
    char16_t carried_ = 0; // a Windows console's high surrogate whose pair is in its next read
};
