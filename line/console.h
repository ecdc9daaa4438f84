// The command's standard input and output, each in the system's own way: UTF-8 on POSIX; on
// Windows, the console's own UTF-16 in a console, UTF-8 in redirected input and the console's
// code page in redirected output.
#pragma once

#include "inputlines.h"

#include <cstddef>
#include <string>
#include <string_view>

// What --help says of how standard input is read and output written, on this system.
extern const char16_t StreamsHelp[];

class Console {
public:
    // A line of standard input longer than this is refused rather than held in memory.
    static constexpr std::size_t MaxInputLine = 1 << 20;

    enum class Input {
        Line,    // a line, without its LF and the CR before it
        End,     // no more input
        TooLong, // a line of more than MaxInputLine bytes of UTF-8
        NotUtf8, // a line holding bytes that are not UTF-8 (a Windows-1252 or UTF-16 file)
        Failed,  // standard input could not be read
    };

    Console();
    // A byte order mark at the very start of the input is skipped (Notepad and PowerShell
    // write one); anywhere else U+FEFF is a character of its line.
    Input readLine(std::u16string& line);
    // The number of the line readLine last took, from 1.
    std::size_t lineNumber() const noexcept { return lines_.lineNumber(); }
    // Each is written at once, in full: a script reading the output sees each line as it comes.
    // False when the stream is gone (a closed pipe) or fails.
    bool writeOutput(std::u16string_view text);
    bool writeError(std::u16string_view text);
    // After writeOutput failed: that standard output failed, and the system's reason.
    std::u16string outputFailure() const { return u"standard output cannot be written: " + outputFailure_; }

private:
    // Up to `size` bytes of standard input, as UTF-8: 0 at its end, -1 when it fails.
    long readInput(char* bytes, std::size_t size);

    InputLines lines_{MaxInputLine};
    char16_t carried_ = 0; // a Windows console's high surrogate whose pair is in its next read
    unsigned outputCodePage_ = 0; // Windows: the code page of output that is not the console
    std::u16string outputFailure_; // the system's text for the last failed write of writeOutput
};
