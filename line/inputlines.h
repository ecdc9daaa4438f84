// Standard input's bytes taken as lines, apart from where the bytes come from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class InputLines {
public:
    enum class Take {
        Line,    // a line, without its LF and the CR before it
        More,    // no whole line yet: add the next bytes, or say that there are none
        End,     // no more input
        TooLong, // a line of more than the limit's bytes of UTF-8
        NotUtf8, // a line holding bytes that are not UTF-8 (a Windows-1252 or UTF-16 file)
    };

    explicit InputLines(std::size_t maxLine) : maxLine_(maxLine) {}
    void add(std::string_view bytes) { pending_.append(bytes); }
    // The input has ended: what is pending is its last line.
    void end() { ended_ = true; }
    // A byte order mark at the very start of the input is skipped (Notepad and PowerShell
    // write one); anywhere else U+FEFF is a character of its line.
    Take take(std::u16string& line);
    // The number of the line take last took, from 1.
    std::size_t lineNumber() const noexcept { return lines_; }

private:
    std::size_t maxLine_;
    std::string pending_;       // added but not yet taken as a line
    std::size_t searched_ = 0;  // bytes of pending_ already known to hold no LF
    bool ended_ = false;
    bool startTaken_ = false; // whether a byte order mark at the start has been looked for
    std::size_t lines_ = 0;   // lines taken
};
