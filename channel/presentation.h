// How a failure and a received line are shown to the user, by the window and by the command alike.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// The text a failure shows: a ChannelError's whole text (what() would end it at a NUL the
// user typed, and lose the characters Windows-1252 lacks), any other exception's what()
// decoded; both with the closing period.
std::u16string shownFailureText(const std::exception& failure);

// The message with "." added, unless it is empty or its last character sorts at or before '.'.
std::u16string withClosingPeriod(std::u16string_view message);

// A received line as the command writes it: its bytes in Windows-1252, every byte kept as
// the command's output is data; a NUL, which would end the text in many a reader, shows as
// U+2400 SYMBOL FOR NULL, as the reception area shows its control bytes.
std::u16string printedLineText(std::string_view line);

// A received line as the reception area shows it: its text, except that every control byte
// but TAB shows as its symbol from the Control Pictures block (U+2400 plus the byte, U+2421
// for DEL) and each byte the set leaves undefined as U+FFFD, so that every byte is seen the
// same way whatever the font and the line stays one line.
std::u16string shownLineText(std::string_view line);

// The text with each of those control symbols back as the control character it stands for,
// so that a shown line pasted into a send box is sent as it was received.
std::u16string withControlCharacters(std::u16string_view text);
