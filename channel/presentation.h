// How a failure and a received line are shown to the user, by the window and by the command alike.
#pragma once

#include <string>
#include <string_view>

// The message with "." added, unless it is empty or its last character sorts at or before '.'.
std::u16string withClosingPeriod(std::u16string_view message);

// The part of a received line that is shown: its text ends at its first NUL byte.
std::string_view shownLinePart(std::string_view line);

// A received line as the reception area shows it: its shown part, each byte in Windows-1252,
// except that every control byte but TAB shows as its symbol from the Control Pictures block
// (U+2400 plus the byte, U+2421 for DEL) and each byte the set leaves undefined as U+FFFD, so
// that every byte is seen the same way whatever the font and the line stays one line.
std::u16string shownLineText(std::string_view line);

// The text with each of those control symbols back as the control character it stands for,
// so that a shown line pasted into a send box is sent as it was received.
std::u16string withControlCharacters(std::u16string_view text);
